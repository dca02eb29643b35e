// The index page of one language: the frameworks of the store by category.
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"

// Not written yet: until it is, every index page is the error page.
void QVViewer::writeIndexPage() { throw QVRenderingError("the index page writer is not built yet"); }
