// WebView2.h asks for the header under its Windows SDK spelling.
#include <eventtoken.h>
