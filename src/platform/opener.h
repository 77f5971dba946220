// Opening an outside address (a web page, mailto:, tel:) with the system's default handler. Each
// host installs its own opener at start-up: the window host hands the address to the desktop, the
// headless and browser hosts write it to a file a test reads. Without one, opening fails.
#pragma once

#include <functional>
#include <string>

#include "platform/result.h"

namespace dorvane {

using UrlOpener = std::function<Status(const std::string& url)>;

// Replaces the opener (an empty function removes it). Safe to call from any thread.
void set_url_opener(UrlOpener opener);

// The one check of every address the program hands to an outside handler: "Not allowed to open
// url <address>" unless it is http:// or https:// with a host, tel:, or mailto: whose query names
// only subject, body, cc and bcc (attach= would hand a local file to the mail program), with no
// fragment and no ";". Schemes compare without regard to case; a space or a control character
// anywhere refuses the address.
Status check_openable_url(const std::string& url);

// Asks the installed opener to show the address, once check_openable_url allows it.
Status open_url(const std::string& url);

// An opener that appends each address as one line to the file (created when missing).
UrlOpener append_to_file_opener(std::string path);

}  // namespace dorvane
