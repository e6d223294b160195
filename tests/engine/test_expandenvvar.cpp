// Expansion of one environment reference in a configured path.
#include <gtest/gtest.h>

#include <QString>

#include "engine/expandenvvar.h"

TEST(ExpandEnvVar, OneGreedyReferenceReplacedByTheValueOnly) {
  qputenv("WUX_EXP_DIR", "/data/wux");
  qputenv("WUX_EXP_NESTED", "${WUX_EXP_DIR}/..");
  qunsetenv("WUX_EXP_UNSET");
  struct row {
    const char* path;
    const char* expanded;
  };
  const row rows[] = {
      {"${WUX_EXP_DIR}/clk", "/data/wux/clk"},
      {"/top/${WUX_EXP_DIR}", "/top//data/wux"},
      {"/plain/path", "/plain/path"},
      {"", ""},
      {"$WUX_EXP_DIR/clk", "$WUX_EXP_DIR/clk"},  // only the braced form
      {"${}/clk", "${}/clk"},                      // a name needs one character
      {"${WUX_EXP_UNSET}/clk", "/clk"},
      // Greedy: from the first "${" to the last "}", one (normally unset) name.
      {"${WUX_EXP_DIR}/x/${WUX_EXP_DIR}/y", "/y"},
      // The inserted value is not expanded again.
      {"${WUX_EXP_NESTED}/clk", "${WUX_EXP_DIR}/../clk"},
  };
  for (const row& r : rows) {
    QString path = QString::fromUtf8(r.path);
    expandEnvVar(path);
    EXPECT_EQ(path.toStdString(), r.expanded) << r.path;
  }
  qunsetenv("WUX_EXP_DIR");
  qunsetenv("WUX_EXP_NESTED");
}
