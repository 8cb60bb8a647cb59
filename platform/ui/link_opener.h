// Links the user opens outside the program: a web page in the browser, a mailto link in the
// mail program, through sys::UrlOpener::openURL. When one cannot be opened (xdg-open not
// found, no program set up for it, that program's own failure), an alert with one "Close"
// button says which link and why. The alert names a link by its kind and host only, never by
// its whole text, which may carry a query the user did not mean to show. Main thread only.
//
//     ui::openLink(request.url);  // a link tapped in a page
//     ui::openLink(page, "Website Not Opened", "the Tavrix website");
#pragma once

#include <string>
#include <string_view>

namespace ui {

// The link as an alert names it: "the link to www.example.org" (the host of a web link),
// "the e-mail link" (a mailto link).
std::string linkName(std::string_view url);

// Opens `url` with sys::UrlOpener::openURL and returns what it returns. When the link cannot
// be opened, shows `title` with "<name> could not be opened: <reason>." (`name` empty: the
// link's linkName).
bool openLink(std::string_view url, std::string title = "Link Not Opened", std::string name = {});

}  // namespace ui
