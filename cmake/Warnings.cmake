# Warning flags for the project's own targets only; third-party code is left alone.
add_library(panofetch_warnings INTERFACE)
if(MSVC)
  target_compile_options(panofetch_warnings INTERFACE /W4 /utf-8 /permissive-)
  if(PANOFETCH_WERROR)
    target_compile_options(panofetch_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(panofetch_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                      -Wnon-virtual-dtor)
  if(PANOFETCH_WERROR)
    target_compile_options(panofetch_warnings INTERFACE -Werror)
  endif()
endif()
