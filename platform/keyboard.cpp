#include "platform/keyboard.h"

namespace debloker {

ScriptedKeyboard::ScriptedKeyboard(std::vector<std::string> keys)
    : keys_(keys.begin(), keys.end()) {}

KeyRead ScriptedKeyboard::ReadKey(int) {
  if (keys_.empty()) return KeyRead{KeyRead::kExhausted, {}};
  KeyRead read{KeyRead::kKey, keys_.front()};
  keys_.pop_front();
  return read;
}

void ScriptedKeyboard::Discard() { keys_.clear(); }

// KeyDecoder, TerminalKeyboard and StreamKeyboard follow.

}  // namespace debloker
