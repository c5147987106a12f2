// WebView2.h includes this name; MinGW-w64 ships the same declarations in lower case.
#pragma once
#include <eventtoken.h>
