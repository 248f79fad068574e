// URL values of message HTML, read as a browser reads them.
#pragma once

#include <string_view>

namespace corvelline::parse {

// Whether a URL attribute value may stay in sanitised HTML. The value is read
// by the WHATWG URL parser with no base URL: leading and trailing C0 controls
// and spaces are stripped and every tab, CR and LF removed before the scheme
// is read, so "jav\tascript:" counts as "javascript:". A value without a
// scheme is a relative reference and stays. A value with a scheme stays only
// when the scheme (lower case) is on the reader's list and the rest parses:
// for http, https and ftp a host is required and checked (forbidden code
// points, IPv4 and IPv6 forms, port range); other schemes check only a host
// given after "//". Non-ASCII host names are not run through IDNA.
bool url_allowed(std::string_view value);

// Whether the reader, fetching a URL value, may go to the network for it.
// Read as `url_allowed` reads it: a value that starts with two slashes or
// backslashes (a host of its own), or whose scheme is anything but data or
// cid (both held in the message), counts; a relative path does not.
bool url_remote(std::string_view value);

}  // namespace corvelline::parse
