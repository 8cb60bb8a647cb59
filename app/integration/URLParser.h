// The query of a request URL split into its items: everything after the first '?', cut at
// each '&', with empty items dropped. Items and values are taken as written: no
// percent-decoding, no '+' to space.
//
//     URLParser parser("x://h/p?callback=y://r&&requester=App");
//     parser.valueForVariable("callback");   // "y://r"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class URLParser {
  public:
    URLParser() = default;
    // Splits the text: '&' and '?' are skipped before each item, so no item is empty or starts
    // with either; a '?' inside an item stays in it. A text without '?' has no items.
    static URLParser initWithURLString(std::string_view text);

    // The value of the first item "name=value" with a non-empty value (case-sensitive name);
    // nullopt when there is none. So an empty "callback=" lets a later "callback=..." count.
    std::optional<std::string> valueForVariable(std::string_view name) const;

    // The items in order, each as written ("name=value").
    const std::vector<std::string>& variables() const { return variables_; }
    void setVariables(std::vector<std::string> variables) { variables_ = std::move(variables); }

  private:
    std::vector<std::string> variables_;
};

}  // namespace app
