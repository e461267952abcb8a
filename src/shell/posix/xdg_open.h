// Opens a URL with the desktop's handler (xdg-open), started with an argument list and no shell.
#pragma once
#include <string>

#include "shell/page_announce.h"

namespace shell {

class XdgOpen : public UrlOpener {
 public:
  bool open(const std::string& url) override;
};

}  // namespace shell
