#include "ini_document.hpp"

#include <gtest/gtest.h>

TEST(IniDocument, Placeholder) { SUCCEED(); }
