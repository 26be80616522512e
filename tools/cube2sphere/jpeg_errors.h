// libjpeg's error handling for the converter's reader and writer. libjpeg
// reports a fatal error through error_exit, which must not return: we jump
// back to the call that started the work. Every function that calls setjmp
// keeps only plain data alive across the jump; the objects with destructors
// belong to its callers.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#if defined(_MSC_VER)
#pragma warning(disable : 4611)  // setjmp and C++ destructors: see above
#endif

namespace cube2sphere {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  char warning[JMSG_LENGTH_MAX];
};

// Sets up `err`: fatal errors jump to err.jump with the text in err.message;
// the first warning is kept in err.warning instead of being printed.
void InitErrors(ErrorManager& err);

}  // namespace cube2sphere
