// Opening an address with the desktop's default handler (browser, mail program, telephony).
// The host installs how that happens: the window host hands it to the desktop, the browser host
// only records it; without a host nothing can be opened.
#pragma once

#include <functional>
#include <string>

#include "platform/result.h"

namespace dorvane {

using UrlOpener = std::function<Status(const std::string& url)>;

void set_url_opener(UrlOpener opener);

// Hands the address to the installed opener; fails when none is installed.
Status open_with_default_handler(const std::string& url);

}  // namespace dorvane
