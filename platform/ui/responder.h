// The responder chain: an object that can handle touches and, when it does not, passes
// them to its next responder (a view's view controller when it is that controller's root
// view, otherwise its superview; a controller passes to its view's superview).
#pragma once

#include "platform/ui/touch.h"

namespace ui {

class Responder {
  public:
    virtual ~Responder() = default;

    // Who gets what this responder does not handle; null at the end of the chain.
    virtual Responder* nextResponder() const { return nullptr; }

    // Touch handlers. The default passes the call to nextResponder(), so a view that does
    // not override one lets its superview (or controller) handle the touch.
    virtual void touchesBegan(const TouchSet& touches, const Event& event);
    virtual void touchesMoved(const TouchSet& touches, const Event& event);
    virtual void touchesEnded(const TouchSet& touches, const Event& event);
    virtual void touchesCancelled(const TouchSet& touches, const Event& event);
};

}  // namespace ui
