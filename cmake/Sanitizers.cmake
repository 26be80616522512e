# Sanitizers for every target, the one place their flags are set: the asan
# preset turns on PANOFETCH_SANITIZE, the fuzz preset that and PANOFETCH_FUZZ
# (coverage for libFuzzer, with clang).
option(PANOFETCH_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer"
       OFF)
option(PANOFETCH_FUZZ "Build the fuzz targets for libFuzzer (needs clang)" OFF)

if(PANOFETCH_SANITIZE OR PANOFETCH_FUZZ)
  set(sanitizers address,undefined)
  if(PANOFETCH_FUZZ)
    string(APPEND sanitizers ",fuzzer-no-link")
  endif()
  add_compile_options(-fsanitize=${sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
