// The fault dictionary: every single defect of a board type run once.
#include "analysis/dictionary.h"

#include <map>

namespace analysis {

std::vector<boardsim::DefectInfo> defectsOfType(const std::string &type)
{
    HealthyRun h;
    if (!healthyRun(type, selfTestArgv(1), h))
        return {};
    return boardsim::listDefects(h.before.family, &h.after.calls);
}



bool buildDictionaries(const std::vector<std::string> &types, int dbg, int workers,
                       std::vector<Dictionary> &out, std::string &err,
                       const std::function<void(size_t, size_t)> &progress)
{
    out.clear();
    std::vector<Job> jobs;
    for (const std::string &t : types) {
        Dictionary d;
        d.type = t;
        d.dbg = dbg;
        d.defects = defectsOfType(t);
        jobs.push_back({t, {}, selfTestArgv(dbg)});
        for (const boardsim::DefectInfo &x : d.defects)
            jobs.push_back({t, {x.name}, selfTestArgv(dbg)});
        out.push_back(std::move(d));
    }
    std::vector<Outcome> runs;
    auto step = [&](size_t done) {
        if (progress)
            progress(done, jobs.size());
    };
    if (!runJobs(jobs, workers, runs, err, step))
        return false;
    size_t at = 0;
    for (Dictionary &d : out) {
        d.healthy = runs[at++];
        std::map<std::string, size_t> index{{d.healthy.out, 0}};
        d.class_out = {d.healthy.out};
        d.members = {{}};
        for (size_t i = 0; i < d.defects.size(); ++i) {
            Outcome &o = runs[at++];
            auto [it, fresh] = index.emplace(o.out, d.class_out.size());
            if (fresh) {
                d.class_out.push_back(o.out);
                d.members.emplace_back();
            }
            d.cls.push_back(it->second);
            d.members[it->second].push_back(i);
            d.runs.push_back(std::move(o));
        }
        for (const std::string &out : d.class_out) {
            d.class_lines.push_back(splitLines(out));
            d.known.insert(d.class_lines.back().begin(), d.class_lines.back().end());
        }
    }
    return true;
}

}  // namespace analysis
