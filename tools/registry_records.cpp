// The record forms of the registry module: each runs the result form and copies
// its outcome into the caller's RegValue and the module's last error.
#include "tools/registry_records.h"

#include <vector>

#include "base/text.h"
#include "platform/regstore.h"

namespace tools {

using namespace settings;

namespace {

// The last error of the record forms; main thread only, like their callers.
int32_t lastErrorCode = 0;
std::string lastErrorText;

// A record filled from a read: the typed fields its type has.
void FillRecordOfRead(const RegistryResult& read, RegValue& record) {
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t>& data = read.data ? *read.data : none;
  record.valueType = read.type;
  switch (read.type) {
    case REG_SZ_TYPE:
    case REG_EXPAND_SZ_TYPE:
    case REG_MULTI_SZ_TYPE:
      record.textValue = read.text;
      record.dataSize = int32_t(base::Utf8ToUtf16(read.text).size());
      break;
    case REG_BINARY_TYPE:
      record.binaryData = read.data;
      record.dataSize = int32_t(data.size());
      break;
    case REG_DWORD_TYPE:
      record.dwordValue = int32_t(read.number);
      record.dataSize = 4;
      break;
    case REG_QWORD_TYPE:
      record.qwordValue = read.number;
      record.dataSize = 8;
      break;
    default:
      break;
  }
}

// The last error after an operation: the module's own errors directly, store codes
// (0 too) through RegistryErrorText, which keeps the old one when the system has no
// text for the code.
void NoteLastError(const RegistryResult& outcome) {
  if (outcome.code < 0) {
    lastErrorCode = outcome.code;
    lastErrorText = outcome.errorText;
  } else if (outcome.code != 0 || lastErrorCode != 0 || lastErrorText.empty()) {
    RegistryErrorText(outcome.code);
  }
}

// A failure into the caller's record and the last error.
void Report(const RegistryResult& outcome, RegValue* record) {
  if (record && outcome.code) {
    record->errorCode = outcome.code;
    record->errorText = outcome.errorText;
  }
  NoteLastError(outcome);
}

}  // namespace

std::string RegistryReadValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                              RegValue* result, int dwordStyle) {
  if (result) *result = RegValue();
  RegistryResult read = RegistryRead(root, keyPath, valueName, view, dwordStyle);
  if (read.ok() && result) FillRecordOfRead(read, *result);
  // A successful binary read leaves the last error as it was.
  if (!read.ok() || read.type != REG_BINARY_TYPE) Report(read, result);
  return read.text;
}

int RegistryWriteValue(uint32_t root, const std::string& keyPath, const std::string& valueName,
                       const std::string& valueText, int valueType, int view, RegValue* result) {
  if (result) {
    // A binary write takes its data from the record.
    RegValue input;
    if (valueType == REG_BINARY_TYPE) {
      input.dataSize = result->dataSize;
      input.binaryData = result->binaryData;
    }
    *result = std::move(input);
  }
  RegistryResult written = RegistryWrite(root, keyPath, valueName, valueText, valueType, view, result);
  Report(written, result);
  return written.ok() ? int(written.count) : 0;
}

void RegistryCreateKey(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  if (result) *result = RegValue();
  Report(RegistryCreate(root, keyPath, view), result);
}

int RegistryDeleteValue(uint32_t root, const std::string& keyPath, const std::string& valueName, int view,
                        RegValue* result) {
  if (result) *result = RegValue();
  RegistryResult deleted = RegistryDelete(root, keyPath, valueName, view);
  Report(deleted, result);
  return deleted.ok() ? 1 : 0;
}

int RegistryCountValues(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  if (result) *result = RegValue();
  RegistryResult counted = RegistryCount(root, keyPath, view, false);
  Report(counted, result);
  return int(counted.count);
}

int RegistryCountSubKeys(uint32_t root, const std::string& keyPath, int view, RegValue* result) {
  if (result) *result = RegValue();
  RegistryResult counted = RegistryCount(root, keyPath, view, true);
  Report(counted, result);
  return int(counted.count);
}

std::string RegistryValueName(uint32_t root, const std::string& keyPath, int index, int view, RegValue* result) {
  if (result) *result = RegValue();
  RegistryResult named = RegistryNameAt(root, keyPath, index, view);
  Report(named, result);
  return named.text;
}

std::string RegistryErrorText(int32_t code) {
  std::string text = platform::RegStoreMessageText(code);
  if (!text.empty()) {
    lastErrorCode = code;
    lastErrorText = text;
  }
  return text;
}

std::string RegistryLastErrorText() { return lastErrorText; }

int32_t RegistryLastErrorCode() { return lastErrorCode; }

}  // namespace tools
