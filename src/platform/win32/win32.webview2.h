// The WebView2 SDK header, included in one place.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <WebView2.h>
