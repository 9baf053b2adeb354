/*
 * Checks ViewCreationOrder, which takes views as a name and a definition and returns their indices
 * in creation order. A view follows every view whose name its definition mentions in backticks,
 * even when qualified by a database. Views with no such tie keep their catalogue order, and views
 * caught in a cycle of mentions come last in catalogue order. Each case's name is passed to gtest,
 * so a failure names its case.
 */
#include <gtest/gtest.h>

#include "run/ViewOrder.h"

namespace {

// name labels the case, views are the input in catalogue order, and order holds the expected
// indices.
struct Case {
  const char* name;
  std::vector<run::NamedDefinition> views;
  std::vector<size_t> order;
};

class ViewOrder : public ::testing::TestWithParam<Case> {};

TEST_P(ViewOrder, each_view_comes_after_those_it_reads) {
  EXPECT_EQ(run::ViewCreationOrder(GetParam().views), GetParam().order);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ViewOrder,
    ::testing::Values(Case{"none", {}, {}},
                      Case{"independent_keep_the_catalogue_order",
                           {{"a", "VIEW `a` AS select 1 from `t`"}, {"b", "VIEW `b` AS select 1 from `t`"}},
                           {0, 1}},
                      Case{"a_chain_listed_backwards",
                           {{"a", "VIEW `a` AS select * from `b`"},
                            {"b", "VIEW `b` AS select * from `db`.`c`"},
                            {"c", "VIEW `c` AS select 1"}},
                           {2, 1, 0}},
                      // "b" merely in a string or unquoted is no mention; a name with a backtick is matched doubled.
                      Case{"only_quoted_names_count",
                           {{"a", "VIEW `a` AS select 'b' AS x from b"},
                            {"b", "VIEW `b` AS select * from `x``y`"},
                            {"x`y", "VIEW `x``y` AS select 1"}},
                           {0, 2, 1}},
                      Case{"a_cycle_of_mentions_keeps_the_catalogue_order_last",
                           {{"a", "VIEW `a` AS select `b`.x from `t` `b`"},
                            {"b", "VIEW `b` AS select `a`.x from `t` `a`"},
                            {"c", "VIEW `c` AS select 1"}},
                           {2, 0, 1}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
