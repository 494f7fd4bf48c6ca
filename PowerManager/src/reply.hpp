// The truth value of a method reply, whatever type the service answered with.
#pragma once

#include <dbus/dbus.h>

namespace zandrel::caffeine {

// Judges the first value of `reply`: a BOOLEAN is itself; a number is true
// when not zero; a string, object path or signature when not empty; an
// array, dict or struct when it holds anything; a VARIANT by what it holds.
// A reply without a value is false; any other type (a unix fd) is true.
// Reads `reply` only; never fails.
bool truth_value(DBusMessage* reply);

} // namespace zandrel::caffeine
