// panofetch-version-info: prints what Windows itself reads from a program's
// resources, through the calls that Explorer's Properties > Details uses, and
// saves the program's application manifest.
//
//   panofetch-version-info PROGRAM.exe MANIFEST-COPY
//
// Standard output, UTF-8 with bare line feeds, one line each:
//   FILEVERSION a.b.c.d
//   PRODUCTVERSION a.b.c.d
//   Translation <language> <code page>     (hexadecimal, for each one listed)
//   <field>: <text>                        (the string fields, in a fixed order)
// The manifest (RT_MANIFEST, id 1) is written to MANIFEST-COPY byte for byte.
// Exit status 1, with the failed call on standard error, when anything is
// missing.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const wchar_t* kStringFields[] = {
    L"FileDescription", L"FileVersion",      L"ProductName",  L"ProductVersion",
    L"LegalCopyright",  L"OriginalFilename", L"InternalName",
};

std::string Utf8(std::wstring_view text) {
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

bool Failed(const char* call) {
  std::fprintf(stderr, "panofetch-version-info: %s failed (error %lu)\n", call, GetLastError());
  return false;
}

void PrintWords(const char* name, DWORD high, DWORD low) {
  std::printf("%s %u.%u.%u.%u\n", name, HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low));
}

bool PrintVersionResource(const wchar_t* program) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
  if (size == 0) return Failed("GetFileVersionInfoSizeW");
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(program, 0, size, data.data())) return Failed("GetFileVersionInfoW");

  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
    return Failed("VerQueryValueW \\");
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  PrintWords("FILEVERSION", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  PrintWords("PRODUCTVERSION", fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) ||
      length < 2 * sizeof(WORD)) {
    return Failed("VerQueryValueW \\VarFileInfo\\Translation");
  }
  // Language and code page pairs; the length is in bytes.
  const auto* words = static_cast<const WORD*>(value);
  const UINT pairs = length / (2 * sizeof(WORD));
  for (UINT i = 0; i < pairs; ++i) {
    const WORD language = words[2 * i], codePage = words[2 * i + 1];
    std::printf("Translation %04x %04x\n", language, codePage);
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", language, codePage);
    for (const wchar_t* field : kStringFields) {
      const std::wstring path = std::wstring(block) + field;
      void* text = nullptr;
      UINT characters = 0;  // with the terminating NUL
      if (!VerQueryValueW(data.data(), path.c_str(), &text, &characters) || characters == 0) {
        std::printf("%s: (none)\n", Utf8(field).c_str());
        continue;
      }
      const std::wstring_view found(static_cast<const wchar_t*>(text), characters - 1);
      std::printf("%s: %s\n", Utf8(field).c_str(), Utf8(found).c_str());
    }
  }
  return true;
}

bool SaveManifest(const wchar_t* program, const wchar_t* copy) {
  HMODULE module =
      LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return Failed("LoadLibraryExW");
  bool saved = false;
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  FILE* out = nullptr;
  if (bytes == nullptr) {
    Failed("FindResourceW RT_MANIFEST 1");
  } else if (_wfopen_s(&out, copy, L"wb") != 0 || out == nullptr) {
    Failed("_wfopen_s");
  } else {
    const DWORD size = SizeofResource(module, resource);
    saved = std::fwrite(bytes, 1, size, out) == size;
    saved = std::fclose(out) == 0 && saved;
    if (!saved) std::fprintf(stderr, "panofetch-version-info: could not write the manifest copy\n");
  }
  FreeLibrary(module);
  return saved;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: panofetch-version-info PROGRAM.exe MANIFEST-COPY\n");
    return 2;
  }
  _setmode(_fileno(stdout), _O_BINARY);
  const bool printed = PrintVersionResource(argv[1]);
  const bool saved = SaveManifest(argv[1], argv[2]);
  return printed && saved ? 0 : 1;
}
