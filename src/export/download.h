// Fetching one face file.
#pragma once

#include <string>

#include "net/http.h"
#include "platform/error.h"

namespace panofetch {

// "./output/" + name + date + fileName: the face file `fileName` ("/l1_b_1_1.jpg",
// a face file name behind a slash) of the export of `name` on `date`, where it
// is stored and checked.
std::string FaceTarget(const std::string& name, const std::string& date,
                       const std::string& fileName);

// Fetches `url` once through `http` and stores the body of the reply, whatever
// its status, as the face file FaceTarget(name, date, fileName). `fileName` is
// the face file name with its leading slash, "/l1_b_1_1.jpg". Returns the
// first failure among request (reading the body included) and write, or none.
// A failed request leaves an existing face file as it was; so does a failed
// write, since the file is replaced in one step. Nothing is printed;
// `progress`, when given, hears of the body as it comes in.
Error downloadFile(HttpClient& http, const std::string& name, const std::string& url,
                   const std::string& fileName, const std::string& date,
                   const TransferProgress& progress = {});

}  // namespace panofetch
