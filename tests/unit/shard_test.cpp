// The share a task of a job array takes, from the variables of its scheduler.
#include "engine/run/shard.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace rastello {
namespace {

struct Variables {
  std::map<std::string, std::string> values;
  Environment lookup() const {
    return [this](const char* name) {
      const auto found = values.find(name);
      return found == values.end() ? nullptr : found->second.c_str();
    };
  }
};

TEST(Shard, SchedulersNumberTheirTasksTheirOwnWay) {
  const struct Case {
    std::map<std::string, std::string> variables;
    int32_t countGiven;
    int32_t index, count;
    const char* from;
  } cases[] = {
      {{{"JOB_COMPLETION_INDEX", "0"}}, 4, 1, 4, "JOB_COMPLETION_INDEX=0"},
      {{{"JOB_COMPLETION_INDEX", "3"}}, 4, 4, 4, "JOB_COMPLETION_INDEX=3"},
      {{{"AWS_BATCH_JOB_ARRAY_INDEX", "2"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "5"}}, 0, 3, 5, "AWS_BATCH_JOB_ARRAY_INDEX=2"},
      {{{"AWS_BATCH_JOB_ARRAY_INDEX", "2"}}, 3, 3, 3, "AWS_BATCH_JOB_ARRAY_INDEX=2"},
      // Slurm counts from the array's first id, which the user chooses.
      {{{"SLURM_ARRAY_TASK_ID", "1"}, {"SLURM_ARRAY_TASK_MIN", "1"}, {"SLURM_ARRAY_TASK_MAX", "8"}},
       0,
       1,
       8,
       "SLURM_ARRAY_TASK_ID=1"},
      {{{"SLURM_ARRAY_TASK_ID", "12"}, {"SLURM_ARRAY_TASK_MIN", "10"}, {"SLURM_ARRAY_TASK_COUNT", "3"}},
       0,
       3,
       3,
       "SLURM_ARRAY_TASK_ID=12"},
      // --array=0-15:4 gives the ids 0, 4, 8 and 12.
      {{{"SLURM_ARRAY_TASK_ID", "8"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_MAX", "12"},
        {"SLURM_ARRAY_TASK_COUNT", "4"}},
       0,
       3,
       4,
       "SLURM_ARRAY_TASK_ID=8"},
      // Kubernetes first when a job array's variables are all there.
      {{{"JOB_COMPLETION_INDEX", "1"}, {"SLURM_ARRAY_TASK_ID", "5"}}, 2, 2, 2, "JOB_COMPLETION_INDEX=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const Variables v{c.variables};
    int32_t index = 0, count = 0;
    std::string from;
    ASSERT_TRUE(ShardFromEnvironment(v.lookup(), c.countGiven, index, count, from));
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(from, c.from);
  }
}

TEST(Shard, NoUsableVariableGivesNoShare) {
  const struct Case {
    std::map<std::string, std::string> variables;
    int32_t countGiven;
    const char* at;  // the variable named as at fault
  } cases[] = {
      {{}, 4, ""},
      {{{"JOB_COMPLETION_INDEX", "2"}}, 0, "JOB_COMPLETION_INDEX=2"},  // Kubernetes tells no count
      {{{"JOB_COMPLETION_INDEX", "4"}}, 4, "JOB_COMPLETION_INDEX=4"},  // past the count
      {{{"JOB_COMPLETION_INDEX", "x1"}}, 4, "JOB_COMPLETION_INDEX"},
      {{{"AWS_BATCH_JOB_ARRAY_INDEX", "-1"}, {"AWS_BATCH_JOB_ARRAY_SIZE", "3"}}, 0, "AWS_BATCH_JOB_ARRAY_INDEX"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_MIN", "4"}, {"SLURM_ARRAY_TASK_MAX", "9"}},
       0,
       "SLURM_ARRAY_TASK_ID=3"},
      // Ids 1, 3 and 7 are not evenly spaced: no share can be told from them.
      {{{"SLURM_ARRAY_TASK_ID", "3"},
        {"SLURM_ARRAY_TASK_MIN", "1"},
        {"SLURM_ARRAY_TASK_MAX", "7"},
        {"SLURM_ARRAY_TASK_COUNT", "3"}},
       0,
       "SLURM_ARRAY_TASK_ID=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const Variables v{c.variables};
    int32_t index = 0, count = 0;
    std::string from;
    EXPECT_FALSE(ShardFromEnvironment(v.lookup(), c.countGiven, index, count, from));
    EXPECT_EQ(from, c.at);
  }
}

}  // namespace
}  // namespace rastello
