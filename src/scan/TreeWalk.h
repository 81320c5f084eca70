#pragma once
// Finds the files a scan judges: the paths named, the entries of a list, and every file below a
// directory, in a stable order (the names of each directory sorted by their bytes).
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "FileIO.h"
#include "OrderedPool.h"

struct WalkOptions {
    bool follow = false;          // follow symbolic links met in the walk (loops are cut)
    bool allFiles = false;        // judge every regular file, not only the usual movie extensions
    unsigned listingThreads = 0;  // threads that read directory listings ahead of the walk
};

class ListingPrefetch;

class TreeWalk {
public:
    // `submit` takes each job in order and returns false to stop the walk; `warn` gets messages
    // for the user with the path each is about; `enter` is told each directory the walk goes into.
    using Submit = std::function<bool(ScanJob&&)>;
    using Warn = std::function<void(const std::string& message, const std::string& path)>;
    using Enter = std::function<void(const std::string&)>;

    TreeWalk(const WalkOptions& options, Submit submit, Warn warn, Enter enter,
             const std::atomic<bool>* stop = nullptr);
    ~TreeWalk();

    // The paths named by the user, in order: a directory (or a link to one) is walked, anything
    // else judged whatever its name. The listings of the directories named next are read ahead
    // while the ones before are walked. False when the walk was stopped.
    bool Named(const std::vector<std::string>& paths);
    // An entry of a list (e.g. from `find`): judged as a file when its name passes the filter,
    // never walked.
    bool Listed(const std::string& path);

private:
    bool Walk(const std::string& root);
    // The path is `dir` and `name` joined; `name` empty: `dir` is the whole path. `refuseLink`:
    // the worker's open does not follow a link standing at the path.
    bool SubmitFile(std::string_view dir, std::string_view name, bool skipDirectory, bool skipNotRegular,
                    bool refuseLink);

    WalkOptions options;
    Submit submit;
    Warn warn;
    Enter enter;
    const std::atomic<bool>* stop;
    std::unique_ptr<ListingPrefetch> prefetch;        // made by the first directory walked
    const std::vector<std::string>* named = nullptr;  // while Named runs
    size_t namedNext = 0;                             // the first of `named` not yet begun
    size_t namedAhead = 0;                            // the first of `named` not asked to be read ahead
};

// Reads a list of paths from the open file or pipe `list`, each ended by `delimiter` ('\n' or '\0'; the
// last may lack it), and calls `each` for every non-empty one until it returns false. False on a
// read error (`error` is then errno) or when stopped (`error` 0). `beforeWait` is called each time
// the list has nothing ready, before waiting for more.
bool ReadPathList(NativeFile list, char delimiter, const std::function<bool(const std::string&)>& each, int& error,
                  const std::atomic<bool>* stop = nullptr, const std::function<void()>& beforeWait = {});
