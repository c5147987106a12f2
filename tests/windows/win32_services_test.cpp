// The Windows services below the core on the system itself (under Wine): the
// registry, processes, files and folders, random bytes, pictures and the network.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/os.h"
#include "platform/picture.h"
#include "platform/regstore.h"
#include "tests/support/settings_fixture.h"
#include "tests/support/jpeg_cases.h"
#include "tests/support/test_env.h"

namespace {

constexpr uint32_t CurrentUser = platform::HKEY_CURRENT_USER_ID;
constexpr uint32_t StringType = platform::REG_SZ_TYPE, DwordType = platform::REG_DWORD_TYPE;

std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  return std::vector<uint8_t>(bytes, bytes + (text.size() + 1) * 2);
}

class Registry : public FreshHives {};

TEST_F(Registry, KeysAndValuesRoundTripWithTheSystemsCodes) {
  platform::ScopedKey missing;
  EXPECT_EQ(platform::RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin\\none", platform::RegAccessRead, missing.Receive()), platform::RegErrorFileNotFound);
  EXPECT_EQ(missing.get(), 0u);
  EXPECT_EQ(platform::RegStoreOpenKey(0x7FFFFFFFu, "", platform::RegAccessRead, missing.Receive()), platform::RegErrorInvalidHandle);

  platform::ScopedKey key;
  uint32_t disposition = 0;
  ASSERT_EQ(platform::RegStoreCreateKey(CurrentUser, "SOFTWARE\\Quorin\\probe", platform::RegAccessAll, key.Receive(), &disposition), 0);
  EXPECT_EQ(disposition, platform::RegCreatedNewKey);
  platform::ScopedKey again;
  ASSERT_EQ(platform::RegStoreCreateKey(CurrentUser, "software\\QUORIN\\Probe", platform::RegAccessAll, again.Receive(), &disposition), 0);
  EXPECT_EQ(disposition, platform::RegOpenedExistingKey);  // names compare without regard to case

  std::vector<uint8_t> text = Utf16Bytes(u"سلام world");
  ASSERT_EQ(platform::RegStoreSetValue(key.get(), "Greeting", StringType, text.data(), uint32_t(text.size())), 0);
  uint32_t number = 255;
  ASSERT_EQ(platform::RegStoreSetValue(key.get(), "Count", DwordType, reinterpret_cast<uint8_t*>(&number), 4), 0);

  uint32_t type = 0, size = 0;
  ASSERT_EQ(platform::RegStoreQueryValue(again.get(), "GREETING", &type, nullptr, &size), 0);
  EXPECT_EQ(type, StringType);
  EXPECT_EQ(size, text.size());
  std::vector<uint8_t> small(4);
  uint32_t room = uint32_t(small.size());
  EXPECT_EQ(platform::RegStoreQueryValue(again.get(), "Greeting", &type, small.data(), &room), platform::RegErrorMoreData);
  EXPECT_EQ(room, text.size());
  std::vector<uint8_t> read(room);
  ASSERT_EQ(platform::RegStoreQueryValue(again.get(), "Greeting", &type, read.data(), &room), 0);
  EXPECT_EQ(read, text);

  uint32_t subKeys = 9, values = 0, longest = 0;
  ASSERT_EQ(platform::RegStoreQueryInfoKey(key.get(), &subKeys, &values, &longest), 0);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longest, 8u);  // "Greeting"
  std::vector<std::string> names;
  std::string name;
  for (uint32_t index = 0;; ++index) {
    uint32_t nameRoom = longest + 1;
    int32_t code = platform::RegStoreEnumValue(key.get(), index, &name, &nameRoom);
    if (code == platform::RegErrorNoMoreItems) break;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(nameRoom, name.size());
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // the order is the system's
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "Greeting"}));
  uint32_t tooSmall = 3;
  EXPECT_EQ(platform::RegStoreEnumValue(key.get(), 0, &name, &tooSmall), platform::RegErrorMoreData);

  EXPECT_EQ(platform::RegStoreDeleteValue(key.get(), "Count"), 0);
  EXPECT_EQ(platform::RegStoreDeleteValue(key.get(), "Count"), platform::RegErrorFileNotFound);

  platform::ScopedKey parent;
  ASSERT_EQ(platform::RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin", platform::RegAccessRead, parent.Receive()), 0);
  ASSERT_EQ(platform::RegStoreEnumKey(parent.get(), 0, &name), 0);
  EXPECT_EQ(name, "probe");  // the spelling it was created with
  EXPECT_EQ(platform::RegStoreEnumKey(parent.get(), 1, &name), platform::RegErrorNoMoreItems);

  // A key opened for reading only may not be written.
  platform::ScopedKey readOnly;
  ASSERT_EQ(platform::RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin\\probe", platform::RegAccessRead, readOnly.Receive()), 0);
  EXPECT_EQ(platform::RegStoreSetValue(readOnly.get(), "x", DwordType, reinterpret_cast<uint8_t*>(&number), 4),
            platform::RegErrorAccessDenied);
}

TEST(RegistryTexts, MessagesAndExpansionComeFromTheSystem) {
  // Wine words some texts its own way.
  std::string notFound = platform::RegStoreMessageText(2);
  EXPECT_TRUE(notFound == "The system cannot find the file specified.\r\n" || notFound == "File not found.\r\n")
      << notFound;
  EXPECT_EQ(platform::RegStoreMessageText(0x7FFFFF00), "");  // no message for it
  SetEnvironment("QUORIN_PROBE", "C:\\probe");
  EXPECT_EQ(platform::RegStoreExpandEnvironment("%QUORIN_PROBE%\\x %NOT_SET_HERE% 100%"), "C:\\probe\\x %NOT_SET_HERE% 100%");
  EXPECT_EQ(platform::RegStoreExpandEnvironment("%quorin_probe%"), "C:\\probe");  // names without regard to case
  UnsetEnvironment("QUORIN_PROBE");
}

TEST(Processes, ListEndAndOwnPath) {
  std::string path = platform::OsExecutablePath();
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "win32_services_test.exe");
  EXPECT_TRUE(std::filesystem::exists(path));

  bool ok = false;
  std::vector<platform::OsProcess> list = platform::OsListProcesses(&ok);
  ASSERT_TRUE(ok);
  const platform::OsProcess* self = nullptr;
  for (const platform::OsProcess& process : list)
    if (process.id == platform::OsCurrentProcessId()) self = &process;
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->fileName, "win32_services_test.exe");
  EXPECT_TRUE(self->sameUser);
  EXPECT_NE(self->startTime, 0u);

  // A second copy of this program that waits, ended with exit code 1; a start time
  // that is not its own leaves it running.
  std::wstring command = L"\"" + std::filesystem::path(path).wstring() + L"\" --gtest_filter=Child.WaitsToBeEnded";
  SetEnvironment("QUORIN_CHILD_WAITS", "1");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  UnsetEnvironment("QUORIN_CHILD_WAITS");
  uint64_t childStart = 0;
  for (const platform::OsProcess& process : platform::OsListProcesses())
    if (process.id == child.dwProcessId) childStart = process.startTime;
  ASSERT_NE(childStart, 0u);
  EXPECT_FALSE(platform::OsTerminateProcess(child.dwProcessId, 1, childStart + 1));
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(platform::OsTerminateProcess(child.dwProcessId, 1, childStart));
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

// Started by Processes.ListEndAndOwnPath only; waits there until it is ended.
TEST(Child, WaitsToBeEnded) {
  if (platform::OsGetEnvironment("QUORIN_CHILD_WAITS") != "1") GTEST_SKIP() << "only as the second copy";
  Sleep(60000);
}

TEST(Files, WriteCopyLogAndFolders) {
  std::string root = MakeTemporaryFolder("quorin-files-");
  ASSERT_FALSE(root.empty());
  std::string deep = root + "\\a\\b/c";
  EXPECT_TRUE(platform::OsCreateFolders(deep));
  EXPECT_TRUE(platform::OsIsFolder(deep));
  EXPECT_EQ(platform::OsFileSize(deep), -2);
  EXPECT_EQ(platform::OsFileSize(root + "\\none"), -1);

  std::string file = deep + "\\نامه.txt";
  ASSERT_TRUE(platform::OsWriteFile(file, "hello", 5));
  EXPECT_EQ(platform::OsFileSize(file), 5);
  std::string copy = root + "\\copy.txt";
  ASSERT_TRUE(platform::OsWriteFile(copy, "old contents", 12));
  EXPECT_TRUE(platform::OsCopyFileReplacing(file, copy));
  EXPECT_EQ(platform::OsFileSize(copy), 5);
  std::string reason;
  EXPECT_FALSE(platform::OsCopyFileReplacing(root + "\\none", copy, &reason));
  EXPECT_FALSE(reason.empty());  // the system's text for the missing source
  EXPECT_EQ(platform::OsFileSize(copy), 5);  // a failed copy leaves the target as it was
  // A partial copy that a copy ended half-way left is cleared; one that a running
  // copy holds open stays, and so does one of another target.
  ASSERT_TRUE(platform::OsWriteFile(copy + ".part-999999", "half", 4));
  ASSERT_TRUE(platform::OsWriteFile(copy + ".part-888888", "half", 4));
  ASSERT_TRUE(platform::OsWriteFile(root + "\\other.txt.part-999999", "half", 4));
  HANDLE held = CreateFileA((copy + ".part-888888").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(platform::OsCopyFileReplacing(file, copy));
  EXPECT_EQ(platform::OsFileSize(copy + ".part-999999"), -1);
  EXPECT_EQ(platform::OsFileSize(copy + ".part-888888"), 4);
  EXPECT_EQ(platform::OsFileSize(root + "\\other.txt.part-999999"), 4);
  CloseHandle(held);
  reason.clear();
  EXPECT_FALSE(platform::OsCreateFolders(copy + "\\below-a-file", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(platform::OsWriteFile(std::string("bad\0name", 8), "x", 1));

  std::string logPath = root + "\\Log.txt";
  ASSERT_TRUE(platform::OsWriteFile(logPath, "from before", 11));
  int log = platform::OsCreateLogFile(logPath);
  ASSERT_GE(log, 0);
  EXPECT_TRUE(platform::OsAppendToFile(log, "one\r\n"));
  EXPECT_TRUE(platform::OsAppendToFile(log, "two\r\n"));
  std::ifstream reader(logPath, std::ios::binary);  // readable while it is open
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "one\r\ntwo\r\n");
  reader.close();
  platform::OsCloseFile(log);
  std::filesystem::remove_all(root);
}

// A copy told to abandon stops between two pieces, removes its temporary file and
// leaves the target as it was; one that is not told makes the whole copy.
TEST(Files, AnAbandonedCopyLeavesTheTargetAsItWas) {
  std::string root = MakeTemporaryFolder("quorin-abandon-");
  ASSERT_FALSE(root.empty());
  const std::string source = root + "\\big.zip", target = root + "\\copy.zip";
  ASSERT_TRUE(platform::OsWriteFile(source, std::string(300000, 'z').data(), 300000));
  struct Case {
    const char* name;
    int abandonAtPiece;  // 0: never
  } cases[] = {{"at the first piece", 1}, {"half-way", 3}, {"not at all", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(platform::OsWriteFile(target, "old", 3));
    std::atomic<bool> abandon{false};
    int pieces = 0;
    platform::detail::SetCopyPieceHook([&](const std::atomic<bool>* flag) {
      if (flag == &abandon && ++pieces == c.abandonAtPiece) abandon = true;
    });
    std::string reason;
    bool copied = platform::OsCopyFileReplacing(source, target, &reason, &abandon);
    platform::detail::SetCopyPieceHook(nullptr);
    EXPECT_EQ(copied, c.abandonAtPiece == 0) << reason;
    EXPECT_EQ(platform::OsFileSize(target), c.abandonAtPiece == 0 ? 300000 : 3);
    EXPECT_EQ(reason.empty(), c.abandonAtPiece == 0) << reason;
    for (const auto& entry : std::filesystem::directory_iterator(root))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path().string();
  }
  std::filesystem::remove_all(root);
}

// A file written in pieces (a backup saved as the page makes it): made fresh over an
// older file of that name, renamed over the chosen one, removed when dropped.
TEST(Files, FreshFileInPiecesRenamedOrRemoved) {
  std::string root = MakeTemporaryFolder("quorin-pieces-");
  ASSERT_FALSE(root.empty());
  const std::string part = root + "\\پشتیبان.zip.part";
  const std::string chosen = root + "\\پشتیبان.zip";
  ASSERT_TRUE(platform::OsWriteFile(part, "left from before", 16));
  ASSERT_TRUE(platform::OsWriteFile(chosen, "old", 3));
  int file = platform::OsCreateFreshFile(part);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(platform::OsAppendToFile(file, "abc"));
  EXPECT_TRUE(platform::OsAppendToFile(file, "def"));
  platform::OsCloseFile(file);
  EXPECT_EQ(platform::OsFileSize(part), 6);
  EXPECT_TRUE(platform::OsRenameReplacing(part, chosen));
  EXPECT_EQ(platform::OsFileSize(chosen), 6);
  EXPECT_EQ(platform::OsFileSize(part), -1);
  EXPECT_FALSE(platform::OsRenameReplacing(part, chosen));  // nothing left to rename

  file = platform::OsCreateFreshFile(part);
  ASSERT_GE(file, 0);
  platform::OsCloseFile(file);
  EXPECT_TRUE(platform::OsRemoveFile(part));
  EXPECT_FALSE(platform::OsRemoveFile(part));
  EXPECT_EQ(platform::OsCreateFreshFile(std::string("bad\0name", 8)), -1);
  EXPECT_EQ(platform::OsCreateFreshFile(root + "\\missing\\a.zip.part"), -1);
  std::filesystem::remove_all(root);
}

TEST(Environment, ApplicationDataFolderAndVariables) {
  bool set = true;
  EXPECT_EQ(platform::OsGetEnvironment("QUORIN_NEVER_SET", &set), "");
  EXPECT_FALSE(set);
  std::string appData = platform::OsGetEnvironment("APPDATA");
  SetEnvironment("USERPROFILE", "C:\\users\\probe");
  UnsetEnvironment("APPDATA");
  EXPECT_EQ(platform::OsApplicationDataFolder(), "C:\\users\\probe\\AppData\\Roaming");
  UnsetEnvironment("USERPROFILE");
  EXPECT_EQ(platform::OsApplicationDataFolder(), "");
  SetEnvironment("APPDATA", "C:\\data\\داده");
  EXPECT_EQ(platform::OsApplicationDataFolder(), "C:\\data\\داده");
  SetEnvironment("APPDATA", appData);
}

TEST(RandomBytes, FillTheBuffer) {
  uint8_t first[64] = {}, second[64] = {};
  ASSERT_TRUE(platform::OsRandomBytes(first, sizeof first));
  ASSERT_TRUE(platform::OsRandomBytes(second, sizeof second));
  EXPECT_NE(std::memcmp(first, second, sizeof first), 0);
}

TEST(Picture, DecodesTheLogoAndRefusesWhatIsNotAJpeg) {
  for (const JpegCase& c : CommonJpegCases()) ExpectJpegCase(c);
}

// A client of the local server over loopback, through Winsock.
SOCKET Connect(int port) {
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    closesocket(client);
    return INVALID_SOCKET;
  }
  return client;
}

TEST(Network, ServerHandsOutWholeRequestsAndAnswers) {
  platform::NetServer server = 0;
  int port = 0;
  for (int candidate = 61300; candidate < 61400 && !server; ++candidate)
    if ((server = platform::NetCreateServer(candidate, "127.0.0.1"))) port = candidate;
  ASSERT_NE(server, 0);
  EXPECT_EQ(platform::NetCreateServer(port, "127.0.0.1"), 0);  // taken
  EXPECT_EQ(platform::NetCreateServer(0, "127.0.0.1"), 0);
  EXPECT_EQ(platform::NetCreateServer(port + 1, "not an address"), 0);

  SOCKET client = Connect(port);
  ASSERT_NE(client, INVALID_SOCKET);
  // The request arrives in two pieces; it is handed out once its headers ended.
  const std::string head = "GET /index.html HTTP/1.1\r\n", rest = "Host: x\r\n\r\n";
  send(client, head.data(), int(head.size()), 0);
  EXPECT_EQ(platform::NetPollServerEvent(server, 300), platform::NetEventNone);
  send(client, rest.data(), int(rest.size()), 0);
  ASSERT_EQ(platform::NetPollServerEvent(server, 5000), platform::NetEventDataArrived);
  platform::NetConnection connection = platform::NetEventClient(server);
  char buffer[256];
  int got = platform::NetReceive(connection, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), head + rest);

  platform::NetSendText(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  platform::NetCloseConnection(connection);
  std::string answer;
  for (int read; (read = recv(client, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(read));
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  closesocket(client);
  platform::NetCloseServer(server);
}

}  // namespace
