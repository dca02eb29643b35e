// Symbol, article and sample pages, and the inline previews of symbols.
#include "foundation/QVRenderingError.h"
#include "render/classic/QVViewer.h"

// Not written yet: until it is, every symbol page is the error page.
std::optional<std::string> QVViewer::writeSymbolPage() {
  throw QVRenderingError("the symbol page writer is not built yet");
}

// Not written yet: until it is, a preview shows nothing.
void QVViewer::writePreview() {}
