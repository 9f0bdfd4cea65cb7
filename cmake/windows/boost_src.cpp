// SPDX-License-Identifier: MIT
// The compiled parts of Boost.JSON and Boost.URL, for the Windows build, which
// takes Boost as headers only.
#include <boost/json/src.hpp>
#include <boost/url/src.hpp>
