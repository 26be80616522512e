#include "export/scene_export.h"

#include "convert/cube_to_sphere.h"
#include "export/download.h"
#include "export/folders.h"
#include "export/jpeg_check.h"
#include "export/progress.h"
#include "layout/output_layout.h"

namespace panofetch {
namespace {

constexpr std::string_view kPreviewFile = "thumb.jpg";

void Report(Console& console, const std::string& name, const std::string& fileName,
            std::string_view what) {
  console.Out(name + ":" + fileName + std::string(what) + "\n");
}

}  // namespace

std::string FaceAddress(std::string_view baseUrl, std::string_view panoUrl,
                        std::string_view letter) {
  const std::string hostPath = std::string(letter) + "/" + FaceFileName(letter);
  std::string address(baseUrl);
  for (std::size_t at = 0;;) {
    const std::size_t hit = panoUrl.find(kPreviewFile, at);
    if (hit == std::string_view::npos) {
      address += panoUrl.substr(at);
      return address;
    }
    address += panoUrl.substr(at, hit - at);
    address += hostPath;
    at = hit + kPreviewFile.size();
  }
}

Error ParserData(Runtime& runtime, const ImageHosts& hosts, const std::string& name,
                 const std::string& panoUrl) {
  Console& console = runtime.console;
  // One stamp for the whole export, so that an export running past midnight
  // keeps to the folder it began in.
  const std::string date = DateStamp(runtime.clock.Today());
  CreateDir(console, SceneFolder(name, date));

  for (std::string_view letter : locations) {
    std::string fileName = "/";
    fileName += FaceFileName(letter);
    // A status line shows the face coming in, and goes when it is in.
    auto download = [&](const std::string& baseUrl) {
      Error error = downloadFile(runtime.http, name, FaceAddress(baseUrl, panoUrl, letter),
                                 fileName, date, FaceProgress(console, FaceFileName(letter)));
      console.ClearStatus();
      return error;
    };
    Error primary = download(hosts.imageBaseUrl);
    if (primary.failed()) Report(console, name, fileName, "下载失败： " + primary.message());

    // Checked whatever the download said: a good face left by an earlier
    // export of the same day still counts.
    Result<bool> valid = isValidJPEG(FaceTarget(name, date, fileName));
    if (valid.value) continue;
    Report(console, name, fileName,
           "，文件验证失败，将尝试备用地址下载， " + valid.error.message());

    Error backup = download(hosts.backupImageBaseUrl);
    if (backup.failed()) {
      Report(console, name, fileName, "下载失败： " + backup.message());
    } else {
      Report(console, name, fileName, "下载成功，备用地址下载成功。");
    }
  }

  return CubeToSphere(runtime.processes, ConverterFolder(name, date));
}

}  // namespace panofetch
