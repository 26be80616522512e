/*
 * Takes a face from the network to its place in the scene folder, holding the whole body in memory
 * between request and write.
 */
#include "export/download.h"

#include "layout/output_layout.h"
#include "platform/files.h"

namespace panofetch {

std::string FaceTarget(const std::string& name, const std::string& date,
                       const std::string& fileName) {
  // SceneFolder ends without a separator, so the slash must come from fileName.
  return SceneFolder(name, date) + fileName;
}

Error downloadFile(HttpClient& http, const std::string& name, const std::string& url,
                   const std::string& fileName, const std::string& date,
                   const TransferProgress& progress) {
  const Result<HttpResponse> reply = http.Get(url, progress);
  if (reply.error.failed()) return reply.error;
  return WriteFileReplacing(FaceTarget(name, date, fileName), reply.value.body);
}

}  // namespace panofetch
