// flpad's pages, each one HTML text with its styles and scripts in it, put
// together at build time from the files under tools/flpad/pages/ (the build
// generates their definitions). Each page only relays what the person does to
// flpad (relay.h) and shows the state and the pictures flpad sends back; it
// draws nothing itself.
#pragma once

#include <string>

namespace fl::flpad {

std::string IndexPage();
std::string InkPage();
std::string PropsPage();
// A page that says it cannot be shown: {{TITLE}} and {{WHY}} stand for its
// texts (routes.h fills them in).
std::string UnavailablePageTemplate();

}  // namespace fl::flpad
