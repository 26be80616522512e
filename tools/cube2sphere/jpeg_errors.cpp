/*
 * Turns libjpeg's fatal errors into a longjmp and keeps its first warning as text, both in the
 * ErrorManager that cinfo->err points into.
 */
#include "jpeg_errors.h"

namespace cube2sphere {

namespace {

[[noreturn]] void OnError(j_common_ptr cinfo) {
  // The cast holds only while pub is ErrorManager's first member.
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Keeps the first warning; trace messages are dropped.
void OnMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level < 0 && err->warning[0] == '\0') (*cinfo->err->format_message)(cinfo, err->warning);
}

}  // namespace

void InitErrors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = OnError;
  err.pub.emit_message = OnMessage;
  err.message[0] = '\0';
  err.warning[0] = '\0';
}

}  // namespace cube2sphere
