#include "export/download.h"

#include "export/layout.h"
#include "platform/files.h"

namespace panofetch {

Error downloadFile(HttpClient& http, const std::string& name, const std::string& url,
                   const std::string& fileName, const std::string& date) {
  const Result<HttpResponse> reply = http.Get(url);
  if (reply.error.failed()) return reply.error;
  return WriteFileReplacing(FacePath(name, date, fileName), reply.value.body);
}

}  // namespace panofetch
