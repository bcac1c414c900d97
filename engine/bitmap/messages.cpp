/*
 * Keeps FreeImage's last error text per thread: the callback, installed once for the process,
 * overwrites the calling thread's copy, which ClearFreeImageMessage empties and FreeImageMessage
 * returns.
 */
#include "engine/bitmap/messages.h"

#include <mutex>

#include "engine/bitmap/freeimage.h"

namespace rastello {

namespace {

thread_local std::string lastMessage;

void OnMessage(FREE_IMAGE_FORMAT, const char* message) { lastMessage = message ? message : ""; }

}  // namespace

void InstallFreeImageMessages() {
  static std::once_flag once;
  std::call_once(once, [] { FreeImage_SetOutputMessage(OnMessage); });
}

void ClearFreeImageMessage() { lastMessage.clear(); }

std::string FreeImageMessage() { return lastMessage; }

}  // namespace rastello
