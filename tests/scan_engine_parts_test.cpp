// The scan engine's parts on their own: the names it judges, the paths of the files in flight, the
// worker pool that must give results back in order with bounded memory, and the walk.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "MovieNames.h"
#include "OrderedPool.h"
#include "ScanPath.h"
#include "SchemeList.h"
#include "TestFiles.h"
#include "TreeWalk.h"

namespace {

TEST(ScanNames, MovieExtensionsInAnyCase) {
    struct Case {
        const char* name;
        bool movie;
    } cases[] = {
        {"a.mp4", true},  {"A.MP4", true},      {"song.M4a", true}, {"x.m4p", true},   {"x.m4b", true},
        {"x.m4v", true},  {"x.m4r", true},      {"x.MoV", true},    {"x.qt", true},    {"x.3gp", true},
        {"x.3G2", true},  {"x.f4v", true},      {"x.f4a", true},    {"x.ismv", true},  {"x.isma", true},
        {"x.cmfv", true}, {"x.cmfa", true},     {"x.mp4v", true},   {"x.m4s", true},   {"x.dash", true},
        {".mp4", true},   {"a.mp4.txt", false}, {"a.mp3", false},   {"mp4", false},    {"a.mp", false},
        {"a.qtx", false}, {"a_mp4", false},     {"", false},        {"a.mp4 ", false}, {"a.m4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasMovieExtension(c.name), c.movie);
    }
}

// Jobs named by their number; the judge sleeps a random while, so that they finish out of order.
struct PoolRun {
    std::vector<std::string> emitted;
    std::vector<FileStatus> statuses;  // clear once judged, unreadable for the known ones
    size_t maxInFlight = 0;
};

PoolRun RunPool(unsigned workers, size_t ring, int jobs, int knownEvery, int stopAfter = -1) {
    PoolRun run;
    std::atomic<int> inFlight{0};
    std::mutex m;
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    auto judge = [&](ScanJob& job) {
        int now = ++inFlight;
        {
            std::lock_guard<std::mutex> lock(m);
            if (static_cast<size_t>(now) > run.maxInFlight) run.maxInFlight = now;
        }
        ++started;
        unsigned seed = static_cast<unsigned>(std::hash<std::string_view>()(job.path.view()));
        std::this_thread::sleep_for(std::chrono::microseconds(std::minstd_rand(seed)() % 300));
        job.result.status = FileStatus::kClear;
        --inFlight;
    };
    auto emit = [&](const std::vector<ScanJob*>& jobsDone) {
        for (ScanJob* j : jobsDone) {
            run.emitted.push_back(j->path.str());
            run.statuses.push_back(j->result.status);
        }
    };
    {
        OrderedPool pool(workers, ring, judge, emit);
        for (int i = 0; i < jobs; ++i) {
            if (stopAfter >= 0 && started.load() >= stopAfter) {
                pool.Stop();
                break;
            }
            ScanJob job;
            job.path = std::to_string(i);
            if (knownEvery > 0 && i % knownEvery == 0) {
                job.known = true;
                job.result.status = FileStatus::kUnreadable;
            }
            if (!pool.Submit(std::move(job), &stop)) break;
        }
        pool.Finish();
    }
    return run;
}

TEST(ScanPaths, JoinAndAssignKeepEveryByteAtAnyLength) {
    const std::string fits(ScanPath::kInPlace - 1, 'a');  // the longest path held in place
    const std::string over(ScanPath::kInPlace, 'b');
    const std::string tab("x\ty\0z", 5);
    struct Case {
        std::string dir, name, path;
    } cases[] = {
        {"/music", "song.m4a", "/music/song.m4a"},
        {"/music/", "song.m4a", "/music/song.m4a"},
        {"/", "song.m4a", "/song.m4a"},
        {"relative", "", "relative"},
        {"", "", ""},
        {fits, "", fits},
        {over, "", over},
        {fits.substr(2), "c", fits.substr(2) + "/c"},
        {fits.substr(1), "c", fits.substr(1) + "/c"},
        {over, over, over + "/" + over},
        {"dir", tab, "dir/" + tab},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.path.size()) + " bytes");
        ScanPath p;
        p.Join(c.dir, c.name);
        EXPECT_EQ(p.str(), c.path);
        EXPECT_EQ(p.size(), c.path.size());
        EXPECT_EQ(p.c_str()[p.size()], '\0');
        // Copies and moves, from short and long paths into short and long ones.
        for (const std::string& before : {std::string("x"), over + over}) {
            ScanPath copy(before);
            copy = p;
            EXPECT_EQ(copy.str(), c.path);
            ScanPath moved(before);
            ScanPath source(p);
            moved = std::move(source);
            EXPECT_EQ(moved.str(), c.path);
            EXPECT_TRUE(source.empty());
            EXPECT_EQ(source.c_str()[0], '\0');
            ScanPath built(std::move(moved));
            EXPECT_EQ(built.str(), c.path);
        }
    }
}

TEST(ScanPaths, APathTakesItselfAndShorterOnesAfterALongOne) {
    const std::string over(ScanPath::kInPlace * 3, 'q');
    ScanPath p(over);
    const ScanPath& same = p;
    p = same;  // a path assigned to itself stays whole
    EXPECT_EQ(p.str(), over);
    p.Join(p.view(), "tail");  // its own bytes as the folder, growing past its room
    EXPECT_EQ(p.str(), over + "/tail");
    p = "short";
    EXPECT_EQ(p.str(), "short");
    p = std::string(over.size() * 2, 'r');
    EXPECT_EQ(p.str(), std::string(over.size() * 2, 'r'));
    ScanPath moved(std::move(p));
    EXPECT_EQ(moved.size(), over.size() * 2);
    EXPECT_TRUE(p.empty());
    p = "reused";
    EXPECT_EQ(p.str(), "reused");
}

TEST(ScanPaths, SchemeListsKeepEachSchemeWholeAndInOrder) {
    const std::string odd("a,b\0c", 5);
    const std::string huge(300, 'z');
    const struct {
        std::vector<std::string> schemes, kept;
    } cases[] = {
        {{}, {}},
        {{"itun"}, {"itun"}},
        {{"cbcs", "cenc", "unknown"}, {"cbcs", "cenc", "unknown"}},
        {{"", odd, "\xC3\xA9t\xC3\xA9"}, {"", odd, "\xC3\xA9t\xC3\xA9"}},
        {{huge, "drms"}, {huge.substr(0, 255), "drms"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.schemes.size());
        SchemeList list{"left", "over"};
        list.assign(c.schemes.begin(), c.schemes.end());
        EXPECT_EQ(list.empty(), c.kept.empty());
        ASSERT_EQ(list.size(), c.kept.size());
        std::vector<std::string> seen;
        for (std::string_view s : list) seen.emplace_back(s);
        EXPECT_EQ(seen, c.kept);
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(list[i], c.kept[i]);
        SchemeList copy;
        copy = list;
        EXPECT_TRUE(copy == list);
    }
}

TEST(ScanPool, ResultsComeOutInSubmissionOrderForAnyNumberOfWorkers) {
    struct Case {
        unsigned workers;
        size_t ring;
        int knownEvery;
    } cases[] = {{1, 4, 0}, {4, 8, 0}, {16, 16, 0}, {8, 64, 3}, {3, 5, 1}, {16, 4096, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE("workers " + std::to_string(c.workers) + ", ring " + std::to_string(c.ring) + ", known every " +
                     std::to_string(c.knownEvery));
        PoolRun run = RunPool(c.workers, c.ring, 500, c.knownEvery);
        ASSERT_EQ(run.emitted.size(), 500u);
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(run.emitted[i], std::to_string(i));
            bool known = c.knownEvery > 0 && i % c.knownEvery == 0;
            ASSERT_EQ(run.statuses[i], known ? FileStatus::kUnreadable : FileStatus::kClear) << i;
        }
        EXPECT_LE(run.maxInFlight, c.workers);
    }
}

TEST(ScanPool, TheRingBoundsWhatIsHeldBackBehindASlowJob) {
    // The first job blocks until the walk has stopped making progress; by then at most a ring of
    // jobs may have been submitted.
    const size_t ring = 32;
    std::atomic<bool> release{false};
    std::atomic<uint64_t> submittedWhileBlocked{0};
    std::vector<std::string> emitted;
    auto judge = [&](ScanJob& job) {
        if (job.path == "0") {
            while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    auto emit = [&](const std::vector<ScanJob*>& done) {
        for (ScanJob* j : done) emitted.push_back(j->path.str());
    };
    OrderedPool pool(4, ring, judge, emit);
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        submittedWhileBlocked = pool.Submitted();
        release = true;
    });
    for (int i = 0; i < 200; ++i) {
        ScanJob job;
        job.path = std::to_string(i);
        ASSERT_TRUE(pool.Submit(std::move(job)));
    }
    pool.Finish();
    releaser.join();
    EXPECT_EQ(submittedWhileBlocked.load(), ring);
    ASSERT_EQ(emitted.size(), 200u);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(emitted[i], std::to_string(i));
}

TEST(ScanPool, StopEmitsAnUnbrokenPrefixAndNothingAfterIt) {
    for (unsigned workers : {1u, 4u, 16u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        PoolRun run = RunPool(workers, 64, 5000, 5, 40);
        EXPECT_LT(run.emitted.size(), 5000u);
        for (size_t i = 0; i < run.emitted.size(); ++i) {
            ASSERT_EQ(run.emitted[i], std::to_string(i));
            ASSERT_EQ(run.statuses[i], i % 5 == 0 ? FileStatus::kUnreadable : FileStatus::kClear) << i;
        }
    }
}

TEST(ScanPool, AFlushWaitingForRoomGivesUpWhenAskedToStop) {
    std::atomic<bool> release{false};
    std::atomic<bool> stop{false};
    auto judge = [&](ScanJob&) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto emit = [](const std::vector<ScanJob*>&) {};
    OrderedPool pool(1, 2, judge, emit);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.Submit(ScanJob{}, &stop));  // staged, not yet handed over
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop = true;
    });
    EXPECT_FALSE(pool.Flush(&stop));  // the third finds the ring full; only the flag ends the wait
    EXPECT_EQ(pool.Submitted(), 2u);
    stopper.join();
    release = true;
    pool.Stop();
    pool.Finish();
}

// Workers are started as jobs wait: a handful of files is judged by one thread, while a long
// queue of slow files brings in more of them, never more than asked for.
TEST(ScanPool, ThreadsAreStartedOnlyWhereManyFilesWait) {
    for (const int jobs : {3, 2000}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        std::mutex seenMutex;
        std::vector<std::thread::id> seen;
        auto judge = [&](ScanJob&) {
            if (jobs > 3) std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::lock_guard<std::mutex> lock(seenMutex);
            if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end())
                seen.push_back(std::this_thread::get_id());
        };
        auto emit = [](const std::vector<ScanJob*>&) {};
        {
            OrderedPool pool(8, 4096, judge, emit);
            for (int i = 0; i < jobs; ++i) ASSERT_TRUE(pool.Submit(ScanJob{}));
            pool.Finish();
        }
        if (jobs == 3) {
            EXPECT_EQ(seen.size(), 1u);
        } else {
            EXPECT_GT(seen.size(), 1u);
            EXPECT_LE(seen.size(), 8u);
        }
    }
}

TEST(ScanPool, WorkersNeverTakeAnInterrupt) {
    // The walk's thread takes Ctrl-C; a worker must not, or a read it is in fails its file.
    sigset_t intOnly, previous;
    sigemptyset(&intOnly);
    sigaddset(&intOnly, SIGINT);
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &intOnly, &previous), 0);
    std::atomic<int> judged{0}, open{0};
    auto judge = [&](ScanJob&) {
        sigset_t now;
        pthread_sigmask(SIG_BLOCK, nullptr, &now);
        ++judged;
        if (!sigismember(&now, SIGINT)) ++open;
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // so that every worker takes some
    };
    auto emit = [](const std::vector<ScanJob*>&) {};
    {
        OrderedPool pool(8, 64, judge, emit);
        for (int i = 0; i < 400; ++i) ASSERT_TRUE(pool.Submit(ScanJob{}));
        pool.Finish();
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    EXPECT_EQ(judged.load(), 400);
    EXPECT_EQ(open.load(), 0);
}

TEST(ScanPool, WorkersKeepTheCapabilitySettingsTheyWereStartedWith) {
    // A worker takes a copy of its credentials by setting keep-capabilities again; the copy must
    // hold the value it had, whichever that was.
    const int before = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
    ASSERT_GE(before, 0);
    for (int keep : {1, 0}) {
        SCOPED_TRACE("keep-capabilities " + std::to_string(keep));
        ASSERT_EQ(prctl(PR_SET_KEEPCAPS, keep, 0, 0, 0), 0);
        std::mutex seenMutex;
        std::vector<int> seen;
        auto judge = [&](ScanJob&) {
            int now = prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0);
            std::lock_guard<std::mutex> lock(seenMutex);
            seen.push_back(now);
        };
        auto emit = [](const std::vector<ScanJob*>&) {};
        {
            OrderedPool pool(4, 16, judge, emit);
            for (int i = 0; i < 100; ++i) ASSERT_TRUE(pool.Submit(ScanJob{}));
            pool.Finish();
        }
        EXPECT_EQ(seen, std::vector<int>(100, keep));
        EXPECT_EQ(prctl(PR_GET_KEEPCAPS, 0, 0, 0, 0), keep);  // the caller's own stays as it set it
    }
    prctl(PR_SET_KEEPCAPS, before, 0, 0, 0);
}

// A name the walk found as a file is opened so that a link put in its place meanwhile is not
// followed; what the user named or listed, and what --follow reaches, is opened as named.
TEST(ScanWalk, FilesFoundInADirectoryAreOpenedWithoutFollowingALink) {
    const std::string dir = bb::TempDir() + "/tarvix-walk-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    bb::WriteBytes(dir + "/f.mp4", bb::Bytes{1});
    ASSERT_EQ(symlink("f.mp4", (dir + "/l.mp4").c_str()), 0);
    struct Case {
        bool follow;
        std::vector<std::pair<std::string, bool>> jobs;  // path, refuseLink
    } cases[] = {
        // The walk's file, then the named file, then the listed link; the walk passes the link over.
        {false, {{dir + "/f.mp4", true}, {dir + "/f.mp4", false}, {dir + "/l.mp4", false}}},
        // Following, the walk judges the link as what it leads to, beside the file itself.
        {true, {{dir + "/f.mp4", false}, {dir + "/l.mp4", false}, {dir + "/f.mp4", false}, {dir + "/l.mp4", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.follow ? "--follow" : "no --follow");
        std::vector<std::pair<std::string, bool>> jobs;
        WalkOptions options;
        options.follow = c.follow;
        TreeWalk walk(
            options,
            [&](ScanJob&& job) {
                jobs.emplace_back(job.path.str(), job.refuseLink);
                return true;
            },
            [](const std::string&, const std::string&) {}, [](const std::string&) {});
        ASSERT_TRUE(walk.Named({dir, dir + "/f.mp4"}));
        ASSERT_TRUE(walk.Listed(dir + "/l.mp4"));
        EXPECT_EQ(jobs, c.jobs);
    }
    std::remove((dir + "/l.mp4").c_str());
    std::remove((dir + "/f.mp4").c_str());
    rmdir(dir.c_str());
}

}  // namespace
