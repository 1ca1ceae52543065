// The connections of tavo-cloud: each request has a whole deadline (its
// headers within a fixed time, its body at a floor rate), a client address
// holds a bounded number of connections, and enough workers serve them that
// slow clients cannot hold every one.
#pragma once

#include "cloud/server.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace tavo::cloud {

/// An HTTP server (HTTPS when both files are given) whose connections keep the
/// limits above.
std::unique_ptr<httplib::Server> makeGatedServer(const GateLimits& limits, const std::string& tlsCert = {},
                                                 const std::string& tlsKey = {});

/// After binding: a long queue of connections waiting to be accepted.
void widenBacklog(httplib::Server& server);

/// Called from a handler or the pre-routing hook: the connection closes after
/// the current reply, whose body was not read.
void closeConnectionAfterReply(httplib::Response& res);

}  // namespace tavo::cloud
