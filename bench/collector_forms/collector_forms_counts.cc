// Counts of how the collectors' folder forms come out, on a generated
// library of 320 folder works (eight forms, 40 works each) and on a folder
// of the hand-made forms: the works the folder-work planner makes and their
// track order, the discs of disc folders, the work folder the title climb
// starts from, the voice actors the organizer and the automatic tagging
// take from CV labels, and the AppleDouble companions taken in as media.
// It runs the functions the scan, the folder works, the organizer and the
// automatic tagging run, on paths alone (no files, no catalogue), and
// prints one line a count: "name: right/total".
//
//   build/test/bench/collector_forms/bench_collector_forms
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalog/folder_plan.h"
#include "catalog/generic_folders.h"
#include "catalog/track_place.h"
#include "catalog/work_title.h"
#include "catalog_ext/tasks.h"
#include "organize/analyze/extract.h"
#include "organize/analyze/work_files.h"
#include "scan/media_kind.h"

namespace {

using namespace corvale;

struct Count {
  int right = 0;
  int total = 0;
  void add(bool ok) {
    ++total;
    if (ok) ++right;
  }
};

// One generated work: its files below the root and what must come out.
struct Work {
  std::string folder;  // the work's own folder
  std::vector<std::string> files;
  std::set<std::string> bonus;  // files in the work's bonus folders
  std::map<std::string, int> discs;
  std::vector<std::string> people;  // of a CV label in its name
  int real_tracks = 0;
  int form = 0;
};

const char* const kCvForms[10][3] = {
    {"添い寝 (CV 七海ことり)", "七海ことり", ""},
    {"添い寝 (CV:秋月葵)", "秋月葵", ""},
    {"【CV：七海ことり】耳かき", "七海ことり", ""},
    {"【CV:七海ことり・秋月葵】添い寝", "七海ことり", "秋月葵"},
    {"【CV:七海ことり&秋月葵】添い寝", "七海ことり", "秋月葵"},
    {"【CV:秋月葵、七海ことり】添い寝", "秋月葵", "七海ことり"},
    {"CV.七海ことり 囁きの夜", "七海ことり", ""},
    {"CV／秋月葵 お休み前の耳かき", "秋月葵", ""},
    {"〔CV：七海ことり〕ねんねの時間", "七海ことり", ""},
    {"［ＣＶ．秋月葵］ぐっすりおやすみ", "秋月葵", ""},
};

void add_tracks(Work& w, const std::string& folder, int count, bool bonus, int disc = 0) {
  for (int k = 1; k <= count; ++k) {
    const std::string path = w.folder + "/" + folder + (folder.empty() ? "" : "/") + "0" +
                             std::to_string(k) + (bonus ? "_おまけトーク.mp3" : " トラック.mp3");
    w.files.push_back(path);
    if (bonus) w.bonus.insert(path);
    if (disc) w.discs[path] = disc;
    ++w.real_tracks;
  }
}

// Form n of work i: the eight layouts of the generated library.
Work make_work(int i, int form) {
  Work w;
  w.form = form;
  const std::string n = std::to_string(i);
  switch (form) {
    case 0:  // a bonus word in the title
      w.folder = "【豪華特典付き】癒やしの添い寝" + n;
      add_tracks(w, "本編", 4, false);
      add_tracks(w, "おまけ", 1, true);
      break;
    case 1:  // bonus words in the title and in a folder above the work
      w.folder = "特典まとめ/耳かき" + n + " 【おまけ付き】";
      add_tracks(w, "", 3, false);
      add_tracks(w, "おまけ", 2, true);
      break;
    case 2:  // numbered part folders
      w.folder = "添い寝" + n;
      add_tracks(w, "01_本編", 4, false);
      add_tracks(w, "02_おまけ", 1, true);
      break;
    case 3:  // dotted part folders
      w.folder = "耳かき" + n;
      add_tracks(w, "1.本編", 3, false);
      add_tracks(w, "2.おまけ", 2, true);
      break;
    case 4:  // disc folders with a label
      w.folder = "二枚組" + n;
      add_tracks(w, "Disc1_本編", 3, false, 1);
      add_tracks(w, "Disc2_本編", 3, false, 2);
      break;
    case 5:  // discs counted in Japanese
      w.folder = "ドラマ" + n;
      add_tracks(w, "1枚目", 2, false, 1);
      add_tracks(w, "2枚目", 2, false, 2);
      break;
    case 6: {  // a CV label in the title
      const auto& f = kCvForms[(i / 8) % 10];
      w.folder = std::string(f[0]) + " " + n;
      w.people.emplace_back(f[1]);
      if (*f[2]) w.people.emplace_back(f[2]);
      add_tracks(w, "", 3, false);
      break;
    }
    default: {  // AppleDouble companions beside the tracks and in __MACOSX
      w.folder = "おやすみ" + n;
      add_tracks(w, "", 3, false);
      const std::vector<std::string> real = w.files;
      for (const std::string& f : real) {
        const std::string name = f.substr(f.rfind('/') + 1);
        w.files.push_back(w.folder + "/._" + name);
        w.files.push_back(w.folder + "/__MACOSX/._" + name);
      }
      break;
    }
  }
  w.files.push_back(w.folder + "/cover.jpg");
  return w;
}

struct Counts {
  Count works_whole;   // one folder work, of the work's own folder
  Count main_first;    // works with a bonus folder: main tracks listed first
  Count title_climb;   // part-folder works: the title climb starts at the work's folder
  Count discs;         // tracks of disc folders with their disc
  Count organizer;     // CV works: the organizer's voice actors are the people
  Count autotag;       // CV works: the automatic tagging's persons are the people
  Count no_cv_circle;  // CV works: no circle from the label
  Count apple_media;   // AppleDouble files not taken in as media
  Count apple_tracks;  // AppleDouble works listing only their real tracks
};

void print(const char* what, const Counts& c) {
  std::printf("%s\n", what);
  auto line = [](const char* name, const Count& n) {
    if (n.total) std::printf("  %-52s %d/%d\n", name, n.right, n.total);
  };
  line("one work per work folder", c.works_whole);
  line("main tracks before bonus tracks", c.main_first);
  line("part folders: title climb starts at the work", c.title_climb);
  line("disc-folder tracks with their disc", c.discs);
  line("CV label: organizer gives exactly the people", c.organizer);
  line("CV label: auto-tag gives exactly the people", c.autotag);
  line("CV label: no circle made of the label", c.no_cv_circle);
  line("AppleDouble files not taken in as media", c.apple_media);
  line("AppleDouble works listing only real tracks", c.apple_tracks);
}

std::vector<std::string> organizer_people(const std::string& name) {
  organize::analyze::WorkReading reading;
  reading.title = name;
  reading.work_folder_names = {name};
  std::vector<std::string> out;
  for (const organize::EvidenceCandidate& c : organize::analyze::extract_evidence(reading))
    if (c.field == organize::EvidenceField::voice_actor) out.push_back(c.value);
  return out;
}

Counts count(const std::vector<Work>& works) {
  Counts c;
  std::vector<catalog::FolderFileRow> rows;
  std::map<int64_t, std::string> path_of;
  int64_t id = 0;
  for (const Work& w : works) {
    for (const std::string& f : w.files) {
      const auto kind = scan::media_kind_for_extension(f);
      if (w.form == 7 && f.find("/._") != std::string::npos) c.apple_media.add(!kind);
      if (!kind) continue;
      rows.push_back({"/lib", f, std::string(scan::media_kind_name(*kind)), 1, ++id, false});
      path_of[id] = f;
    }
  }
  const std::vector<catalog::FolderPlan> plans = catalog::plan_folder_links(rows);
  std::map<std::string, const catalog::FolderPlan*> plan_of;
  for (const catalog::FolderPlan& p : plans) plan_of[p.folder] = &p;

  // The people the organizer finds in the library's CV labels: the persons
  // the automatic tagging later looks for.
  std::vector<catalog_ext::NameCandidate> persons;
  std::map<std::string, int64_t> person_id;
  for (const Work& w : works) {
    if (w.people.empty()) continue;
    for (const std::string& name : organizer_people(w.folder.substr(w.folder.rfind('/') + 1))) {
      if (person_id.count(name)) continue;
      person_id[name] = static_cast<int64_t>(persons.size()) + 1;
      persons.push_back({person_id[name], name, {}});
    }
  }
  const catalog_ext::NameIndexes indexes{catalog_ext::NameIndex(persons),
                                         catalog_ext::NameIndex({}), catalog_ext::NameIndex({})};

  for (const Work& w : works) {
    int plans_touching = 0;
    for (const catalog::FolderPlan& p : plans)
      if (p.folder == w.folder || p.folder.starts_with(w.folder + "/")) ++plans_touching;
    const auto found = plan_of.find(w.folder);
    c.works_whole.add(plans_touching == 1 && found != plan_of.end());
    if (!w.bonus.empty()) {
      bool ok = found != plan_of.end();
      if (ok) {
        // Main tracks first: no main track after a bonus track.
        bool bonus_seen = false;
        for (int64_t m : found->second->media_ids) {
          const bool bonus = w.bonus.count(path_of[m]) != 0;
          if (!bonus && bonus_seen) ok = false;
          bonus_seen = bonus_seen || bonus;
        }
        ok = ok && !w.bonus.count(path_of[found->second->media_ids.front()]);
      }
      c.main_first.add(ok);
    }
    if (w.form == 2 || w.form == 3) {
      const std::string folder = organize::analyze::find_work_folder(w.files.front(), {});
      c.title_climb.add(folder == w.folder);
    }
    if (!w.discs.empty()) {
      for (const auto& [path, disc] : w.discs) c.discs.add(catalog::path_disc_number(path) == disc);
    }
    if (!w.people.empty()) {
      const std::set<std::string> want(w.people.begin(), w.people.end());
      const std::vector<std::string> got = organizer_people(w.folder);
      c.organizer.add(std::set<std::string>(got.begin(), got.end()) == want);
      const auto plan = catalog_ext::plan_auto_tag_page({{1, w.files.front(), ""}}, indexes);
      std::set<std::string> tagged;
      if (!plan.empty())
        for (int64_t p : plan[0].person_ids)
          tagged.insert(persons[static_cast<size_t>(p - 1)].name);
      c.autotag.add(tagged == want);
      c.no_cv_circle.add(!catalog::clean_work_title(w.folder).circle);
    }
    if (w.form == 7)
      c.apple_tracks.add(found != plan_of.end() &&
                         static_cast<int>(found->second->media_ids.size()) == w.real_tracks);
  }
  return c;
}

}  // namespace

int main() {
  std::vector<Work> library;
  for (int i = 0; i < 320; ++i) library.push_back(make_work(i, i % 8));
  print("generated library (320 works)", count(library));

  // The hand-made folder: each form once, the ten CV forms all.
  std::vector<Work> folder;
  for (int form = 0; form < 8; ++form)
    if (form != 6) folder.push_back(make_work(1000 + form, form));
  for (int k = 0; k < 10; ++k) folder.push_back(make_work(6 + 8 * k, 6));
  print("collector forms folder (17 works)", count(folder));
  return 0;
}
