// Window tests run inside a graphical wuxApp; without a display they use the offscreen platform.
#include <gtest/gtest.h>

#include "engine/wuxapp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  wuxApp app(argc, argv, true);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  return RUN_ALL_TESTS();
}
