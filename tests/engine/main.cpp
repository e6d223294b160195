// Engine tests run inside a console wuxApp (no display), like the headless server.
#include <gtest/gtest.h>

#include "engine/wuxapp.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wuxApp app(argc, argv, false);
  app.setApplicationName("WUX");
  app.setOrganizationName("UQX");
  return RUN_ALL_TESTS();
}
