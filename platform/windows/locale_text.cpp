#include "platform/windows/locale_text.h"

namespace quarnel {

namespace {

bool Usable(const std::optional<std::string>& setting) {
  return setting && setting->size() <= kMaxSettingBytes;
}

// A control character or a digit would break the line or read as part of
// the number it separates.
bool IsUnreadableByte(char byte) {
  const auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7F || (code >= '0' && code <= '9');
}

}  // namespace

std::string ThousandsSeparatorFrom(const std::optional<std::string>& setting) {
  if (!Usable(setting)) return ",";
  if (!setting->empty() && IsUnreadableByte(setting->front())) return ",";
  return setting->substr(0, 1);
}

char TimeSeparatorFrom(const std::optional<std::string>& setting) {
  if (!Usable(setting) || setting->empty() || IsUnreadableByte(setting->front())) return ':';
  return setting->front();
}

bool HourLeadingZeroFrom(const std::optional<std::string>& setting) {
  return setting && *setting == "1";
}

}  // namespace quarnel
