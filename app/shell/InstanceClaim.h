// The window's share of "one program per user": the first run takes the instance lock and,
// once its window is up, takes the URLs later runs hand it (bringing its window to the
// front); a later run hands its own URL over (none: the running window just comes to the
// front) and ends.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/instance_socket.h"

namespace app {

// Nullopt when this run goes on as the program: it holds `instance`'s lock (the run that
// held it before ended, or none did), or has no socket directory and runs alone (which
// instanceRefusal() then tells). Otherwise the exit status of a run that handed `url` to the
// running one (0) or could not (1, with a line on standard error). The running program keeps
// its own options: those this run was given (`options`, by name) are named on standard error
// as not applied once the URL is handed over.
std::optional<int> claimInstance(sys::InstanceSocket& instance, const std::string& url,
                                 const std::vector<std::string>& options = {});

// What the last claimInstance found in the way of the socket directory, so that this run goes
// on alone and every later start opens a window of its own; nullopt when there was nothing
// (or no claim was made, as in a headless run). Main thread.
const std::optional<sys::InstanceSocket::Refusal>& instanceRefusal();
// The alert's message for that: where the folder is, what is wrong with it, what follows, and
// what to do.
std::string instanceRefusalText(const sys::InstanceSocket::Refusal& refusal);

// Once the window is up: the URLs later runs hand over come in (sys::IncomingURLs), each
// bringing this run's window to the front (`raise`); a text that is not a well-formed URL is
// refused, and its sender told so. Nothing when `instance` is not locked.
void takeRequests(sys::InstanceSocket& instance, std::function<void()> raise);

}  // namespace app
