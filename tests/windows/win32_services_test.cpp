// The Windows services below the core on the system itself (under Wine): the
// registry, processes, files and folders, random bytes, pictures and the network.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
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
#include "tests/settings_fixture.h"
#include "tests/support/jpeg_cases.h"
#include "tests/support/test_env.h"

namespace {

constexpr uint32_t CurrentUser = 0x80000001u;
constexpr uint32_t StringType = 1, DwordType = 4;

std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  return std::vector<uint8_t>(bytes, bytes + (text.size() + 1) * 2);
}

class Registry : public FreshHives {};

TEST_F(Registry, KeysAndValuesRoundTripWithTheSystemsCodes) {
  ScopedKey missing;
  EXPECT_EQ(RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin\\none", RegAccessRead, missing.Receive()), RegErrorFileNotFound);
  EXPECT_EQ(missing.get(), 0u);
  EXPECT_EQ(RegStoreOpenKey(0x7FFFFFFFu, "", RegAccessRead, missing.Receive()), RegErrorInvalidHandle);

  ScopedKey key;
  uint32_t disposition = 0;
  ASSERT_EQ(RegStoreCreateKey(CurrentUser, "SOFTWARE\\Quorin\\probe", RegAccessAll, key.Receive(), &disposition), 0);
  EXPECT_EQ(disposition, RegCreatedNewKey);
  ScopedKey again;
  ASSERT_EQ(RegStoreCreateKey(CurrentUser, "software\\QUORIN\\Probe", RegAccessAll, again.Receive(), &disposition), 0);
  EXPECT_EQ(disposition, RegOpenedExistingKey);  // names compare without regard to case

  std::vector<uint8_t> text = Utf16Bytes(u"سلام world");
  ASSERT_EQ(RegStoreSetValue(key.get(), "Greeting", StringType, text.data(), uint32_t(text.size())), 0);
  uint32_t number = 255;
  ASSERT_EQ(RegStoreSetValue(key.get(), "Count", DwordType, reinterpret_cast<uint8_t*>(&number), 4), 0);

  uint32_t type = 0, size = 0;
  ASSERT_EQ(RegStoreQueryValue(again.get(), "GREETING", &type, nullptr, &size), 0);
  EXPECT_EQ(type, StringType);
  EXPECT_EQ(size, text.size());
  std::vector<uint8_t> small(4);
  uint32_t room = uint32_t(small.size());
  EXPECT_EQ(RegStoreQueryValue(again.get(), "Greeting", &type, small.data(), &room), RegErrorMoreData);
  EXPECT_EQ(room, text.size());
  std::vector<uint8_t> read(room);
  ASSERT_EQ(RegStoreQueryValue(again.get(), "Greeting", &type, read.data(), &room), 0);
  EXPECT_EQ(read, text);

  uint32_t subKeys = 9, values = 0, longest = 0;
  ASSERT_EQ(RegStoreQueryInfoKey(key.get(), &subKeys, &values, &longest), 0);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(longest, 8u);  // "Greeting"
  std::vector<std::string> names;
  std::string name;
  for (uint32_t index = 0;; ++index) {
    uint32_t nameRoom = longest + 1;
    int32_t code = RegStoreEnumValue(key.get(), index, &name, &nameRoom);
    if (code == RegErrorNoMoreItems) break;
    ASSERT_EQ(code, 0);
    EXPECT_EQ(nameRoom, name.size());
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // the order is the system's
  EXPECT_EQ(names, (std::vector<std::string>{"Count", "Greeting"}));
  uint32_t tooSmall = 3;
  EXPECT_EQ(RegStoreEnumValue(key.get(), 0, &name, &tooSmall), RegErrorMoreData);

  EXPECT_EQ(RegStoreDeleteValue(key.get(), "Count"), 0);
  EXPECT_EQ(RegStoreDeleteValue(key.get(), "Count"), RegErrorFileNotFound);

  ScopedKey parent;
  ASSERT_EQ(RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin", RegAccessRead, parent.Receive()), 0);
  ASSERT_EQ(RegStoreEnumKey(parent.get(), 0, &name), 0);
  EXPECT_EQ(name, "probe");  // the spelling it was created with
  EXPECT_EQ(RegStoreEnumKey(parent.get(), 1, &name), RegErrorNoMoreItems);

  // A key opened for reading only may not be written.
  ScopedKey readOnly;
  ASSERT_EQ(RegStoreOpenKey(CurrentUser, "SOFTWARE\\Quorin\\probe", RegAccessRead, readOnly.Receive()), 0);
  EXPECT_EQ(RegStoreSetValue(readOnly.get(), "x", DwordType, reinterpret_cast<uint8_t*>(&number), 4),
            RegErrorAccessDenied);
}

TEST(RegistryTexts, MessagesAndExpansionComeFromTheSystem) {
  // Wine words some texts its own way.
  std::string notFound = RegStoreMessageText(2);
  EXPECT_TRUE(notFound == "The system cannot find the file specified.\r\n" || notFound == "File not found.\r\n")
      << notFound;
  EXPECT_EQ(RegStoreMessageText(0x7FFFFF00), "");  // no message for it
  SetEnvironment("QUORIN_PROBE", "C:\\probe");
  EXPECT_EQ(RegStoreExpandEnvironment("%QUORIN_PROBE%\\x %NOT_SET_HERE% 100%"), "C:\\probe\\x %NOT_SET_HERE% 100%");
  EXPECT_EQ(RegStoreExpandEnvironment("%quorin_probe%"), "C:\\probe");  // names without regard to case
  UnsetEnvironment("QUORIN_PROBE");
}

TEST(Processes, ListEndAndOwnPath) {
  std::string path = OsExecutablePath();
  EXPECT_EQ(std::filesystem::path(path).filename().string(), "win32_services_test.exe");
  EXPECT_TRUE(std::filesystem::exists(path));

  bool ok = false;
  std::vector<OsProcess> list = OsListProcesses(&ok);
  ASSERT_TRUE(ok);
  const OsProcess* self = nullptr;
  for (const OsProcess& process : list)
    if (process.id == OsCurrentProcessId()) self = &process;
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
  for (const OsProcess& process : OsListProcesses())
    if (process.id == child.dwProcessId) childStart = process.startTime;
  ASSERT_NE(childStart, 0u);
  EXPECT_FALSE(OsTerminateProcess(child.dwProcessId, 1, childStart + 1));
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), DWORD(WAIT_TIMEOUT));
  EXPECT_TRUE(OsTerminateProcess(child.dwProcessId, 1, childStart));
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  EXPECT_EQ(code, 1u);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
}

// Started by Processes.ListEndAndOwnPath only; waits there until it is ended.
TEST(Child, WaitsToBeEnded) {
  if (OsGetEnvironment("QUORIN_CHILD_WAITS") != "1") GTEST_SKIP() << "only as the second copy";
  Sleep(60000);
}

TEST(Files, WriteCopyLogAndFolders) {
  std::string root = MakeTemporaryFolder("quorin-files-");
  ASSERT_FALSE(root.empty());
  std::string deep = root + "\\a\\b/c";
  EXPECT_TRUE(OsCreateFolders(deep));
  EXPECT_TRUE(OsIsFolder(deep));
  EXPECT_EQ(OsFileSize(deep), -2);
  EXPECT_EQ(OsFileSize(root + "\\none"), -1);

  std::string file = deep + "\\نامه.txt";
  ASSERT_TRUE(OsWriteFile(file, "hello", 5));
  EXPECT_EQ(OsFileSize(file), 5);
  std::string copy = root + "\\copy.txt";
  ASSERT_TRUE(OsWriteFile(copy, "old contents", 12));
  EXPECT_TRUE(OsCopyFileReplacing(file, copy));
  EXPECT_EQ(OsFileSize(copy), 5);
  EXPECT_FALSE(OsCopyFileReplacing(root + "\\none", copy));
  EXPECT_EQ(OsFileSize(copy), 5);  // a failed copy leaves the target as it was
  EXPECT_FALSE(OsWriteFile(std::string("bad\0name", 8), "x", 1));

  std::string logPath = root + "\\Log.txt";
  ASSERT_TRUE(OsWriteFile(logPath, "from before", 11));
  int log = OsCreateLogFile(logPath);
  ASSERT_GE(log, 0);
  EXPECT_TRUE(OsAppendToFile(log, "one\r\n"));
  EXPECT_TRUE(OsAppendToFile(log, "two\r\n"));
  std::ifstream reader(logPath, std::ios::binary);  // readable while it is open
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "one\r\ntwo\r\n");
  reader.close();
  OsCloseFile(log);
  std::filesystem::remove_all(root);
}

TEST(Environment, ApplicationDataFolderAndVariables) {
  bool set = true;
  EXPECT_EQ(OsGetEnvironment("QUORIN_NEVER_SET", &set), "");
  EXPECT_FALSE(set);
  std::string appData = OsGetEnvironment("APPDATA");
  SetEnvironment("USERPROFILE", "C:\\users\\probe");
  UnsetEnvironment("APPDATA");
  EXPECT_EQ(OsApplicationDataFolder(), "C:\\users\\probe\\AppData\\Roaming");
  UnsetEnvironment("USERPROFILE");
  EXPECT_EQ(OsApplicationDataFolder(), "");
  SetEnvironment("APPDATA", "C:\\data\\داده");
  EXPECT_EQ(OsApplicationDataFolder(), "C:\\data\\داده");
  SetEnvironment("APPDATA", appData);
}

TEST(RandomBytes, FillTheBuffer) {
  uint8_t first[64] = {}, second[64] = {};
  ASSERT_TRUE(OsRandomBytes(first, sizeof first));
  ASSERT_TRUE(OsRandomBytes(second, sizeof second));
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
  NetServer server = 0;
  int port = 0;
  for (int candidate = 61300; candidate < 61400 && !server; ++candidate)
    if ((server = NetCreateServer(candidate, "127.0.0.1"))) port = candidate;
  ASSERT_NE(server, 0);
  EXPECT_EQ(NetCreateServer(port, "127.0.0.1"), 0);  // taken
  EXPECT_EQ(NetCreateServer(0, "127.0.0.1"), 0);
  EXPECT_EQ(NetCreateServer(port + 1, "not an address"), 0);

  SOCKET client = Connect(port);
  ASSERT_NE(client, INVALID_SOCKET);
  // The request arrives in two pieces; it is handed out once its headers ended.
  const std::string head = "GET /index.html HTTP/1.1\r\n", rest = "Host: x\r\n\r\n";
  send(client, head.data(), int(head.size()), 0);
  EXPECT_EQ(NetPollServerEvent(server, 300), NetEventNone);
  send(client, rest.data(), int(rest.size()), 0);
  ASSERT_EQ(NetPollServerEvent(server, 5000), NetEventDataArrived);
  NetConnection connection = NetEventClient(server);
  char buffer[256];
  int got = NetReceive(connection, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, size_t(got > 0 ? got : 0)), head + rest);

  NetSendText(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  NetCloseConnection(connection);
  std::string answer;
  for (int read; (read = recv(client, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(read));
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  closesocket(client);
  NetCloseServer(server);
}

}  // namespace
