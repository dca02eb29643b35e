// Alternate spellings of request keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docstore/QVXcodeHelper.h"

namespace {

struct Case {
  const char* key;
  std::vector<std::string> alternates;  // before the two "-swift." forms and the "_" form
};

std::vector<std::string> expected(const Case& c) {
  std::vector<std::string> all = c.alternates;
  const std::string key = c.key;
  all.push_back(key + "-swift.struct");
  all.push_back(key + "-swift.enum");
  if (key.find('_') != std::string::npos) {
    std::string dashed = key;
    for (char& ch : dashed) {
      if (ch == '_') ch = '-';
    }
    all.push_back(dashed);
  }
  return all;
}

TEST(Alternates, ThePairsInTheirOrder) {
  const std::vector<Case> cases = {
      // A to B, and B to A.
      {"ls/documentation/uikit/uiview", {"ls/documentation/appkit/uiview"}},
      {"lc/documentation/appkit/nsview", {"lc/documentation/uikit/nsview"}},
      {"ls/documentation/avfoundation/avaudioplayer", {"ls/documentation/avfaudio/avaudioplayer"}},
      {"ls/documentation/avfaudio/avaudioengine", {"ls/documentation/avfoundation/avaudioengine"}},
      {"ls/documentation/foundation/nsobjectprotocol", {"ls/documentation/foundation/nsobject-c.protocol"}},
      {"lc/documentation/foundation/nscoding-c.protocol", {"lc/documentation/foundation/nscodingprotocol"}},
      {"ls/documentation/swiftui/buttonbordershape",
       {"ls/documentation/swiftui/borderedbuttonstyle/bordershape"}},
      {"lc/documentation/addressbook/abaddressbook-gh0",
       {"lc/documentation/addressbook/abaddressbook-gh0-gh0"}},
      {"ls/documentation/musickit/applicationmusicplayer/queue/entries",
       {"ls/documentation/musickit/applicationmusicplayer/queue-swift.class/entries-swift.struct"}},
      // Several pairs, each adding one alternate, in table order.
      {"ls/documentation/appkit/nsaffinetransform",
       {"ls/documentation/foundation/nsaffinetransform", "ls/documentation/uikit/nsaffinetransform"}},
      {"ls/documentation/driverkit/iouserclient",
       {"ls/documentation/kernel/iouserclient", "lc/documentation/driverkit/iouserclient"}},
      {"lc/documentation/widgetkit", {"ls/documentation/widgetkit"}},
      {"ls/documentation/widgetkit", {"lc/documentation/widgetkit"}},
      {"lc/documentation/audiotoolbox/audio_unit_v2_c_api/x",
       {"lc/documentation/audiounit/audio_unit_v2_c_api/x",
        "lc/documentation/audiounit/audio_unit_component_services/x"}},
      {"ls/documentation/coregraphics/cgrect", {"ls/documentation/corefoundation/cgrect"}},
      // Every occurrence of the found spelling is replaced.
      {"ls/documentation/uikit/a/uikit/b", {"ls/documentation/appkit/a/appkit/b"}},
      // Pairs whose B is "/" or empty work only from A to B.
      {"ls/documentation/device_assignment/x", {"ls/documentation/x"}},
      {"ls/documentation/corenfc/nfcfelicatag", {"ls/documentation/corenfc/tag"}},
      {"ls/documentation/devicemanagement/app_and_book_management/x", {"ls/documentation/devicemanagement/x"}},
      {"lc/documentation/quartzcore/drawing_and_animation", {"lc/documentation/quartzcore"}},
      {"ls/documentation/uikit/accessibility/uiaccessibility",
       {"ls/documentation/appkit/accessibility/uiaccessibility", "ls/documentation/uikit/uiaccessibility"}},
      // "/" alone is never rewritten; nor is a key that holds no pair.
      {"ls/documentation/foo/bar", {}},
      {"/", {}},
      {"", {}},
      {"as", {}},
      // Found without regard to case, replaced only with it: the key comes back
      // unchanged. KELVIN SIGN counts as "k".
      {"ls/documentation/UIKit/UIView", {"ls/documentation/UIKit/UIView"}},
      {"ls/documentation/app\u212Ait/x", {"ls/documentation/app\u212Ait/x"}},
      // Other text passes through as it is.
      {"ls/documentation/uikit/caf\u00e9_au_lait", {"ls/documentation/appkit/caf\u00e9_au_lait"}},
      {"ls/documentation/uikit/a&b#c%d\"e'f\ng", {"ls/documentation/appkit/a&b#c%d\"e'f\ng"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVXcodeHelper::possibleAlternatesForRequestKey(c.key), expected(c)) << c.key;
  }
}

TEST(Alternates, MayRepeatAndAreNeverEmpty) {
  // Two pairs found in other letters each add the key unchanged; nothing is
  // taken out.
  const std::string key = "ls/documentation/UIKit/CoreGraphics/x";
  EXPECT_EQ(QVXcodeHelper::possibleAlternatesForRequestKey(key),
            (std::vector<std::string>{key, key, key + "-swift.struct", key + "-swift.enum"}));
  EXPECT_EQ(QVXcodeHelper::possibleAlternatesForRequestKey("_"),
            (std::vector<std::string>{"_-swift.struct", "_-swift.enum", "-"}));
}

}  // namespace
