#include "ini_document.hpp"
