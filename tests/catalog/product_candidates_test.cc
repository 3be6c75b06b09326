/*
 * Follows product codes from path text and OCR lines into candidates, rows and the
 * product_candidate table, and titles from folder names and OCR lines into the work table.
 * path_code_evidence supplies the candidates, rows_of turns them into rows, and
 * insert_product_candidate stores them against a media item and an optional OCR run. The picking
 * functions are checked on plain values, while the insert and retitle tests each build a
 * CatalogFixture and read the tables back.
 */
#include "catalog/product_candidates.h"

#include <gtest/gtest.h>

#include "catalog_fixture.h"

namespace corvale::catalog {
namespace {

using testing::CatalogFixture;

// The vector is taken by value, so a caller can pass a named one and still compare the rows with
// it afterwards, as the first test does.
std::vector<CandidateRow> rows_of(std::vector<CodeCandidate> candidates) {
  auto rows = collect_candidate_rows(std::move(candidates));
  EXPECT_TRUE(rows.ok());
  return std::move(rows).value();
}

TEST(ProductCandidatesTest, CollectKeepsOrderAndAddsDetail) {
  auto candidates = path_code_evidence(std::string_view("/a/RJ200000/RJ100000.mp3"), {});
  auto rows = rows_of(candidates);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].candidate, candidates[0]);
  EXPECT_EQ(rows[0].detail_json, candidate_detail_json(candidates[0]));
  // The file name is read before its folder, so RJ200000 comes second although it stands first in
  // the path.
  EXPECT_EQ(rows[1].candidate.normalized_code, "RJ200000");
}

// The second insert finds the row of the first and updates it: run, text, confidence and detail
// change, while status and source stay as first stored. A rejection therefore survives a later
// sighting of the same code.
TEST(ProductCandidatesTest, UpsertRefreshesOnlyTheSightingFields) {
  CatalogFixture db;
  const int64_t media = db.add_media("image", "RJ100000/cover.jpg");
  const int64_t run = db.add_ocr_run(media);
  // Only the folder holds a code here, which gives the single row that the later checks read
  // without a WHERE clause.
  auto rows = rows_of(path_code_evidence(std::string_view("RJ100000/cover.jpg"), {}));
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_TRUE(insert_product_candidate(db.db(), media, std::nullopt, rows).ok());
  EXPECT_EQ(db.int_value("SELECT count(*) FROM product_candidate"), 1);
  EXPECT_EQ(db.int_value("SELECT run_id FROM product_candidate"), std::nullopt);
  EXPECT_EQ(db.text_value("SELECT status FROM product_candidate"), "suggested");
  EXPECT_EQ(db.text_value("SELECT source FROM product_candidate"), "folder");

  // Seen again with an OCR run, other text and confidence; rejected meanwhile.
  db.exec("UPDATE product_candidate SET status='rejected'");
  rows[0].candidate.raw_text = "RJ100000 again";
  rows[0].candidate.confidence_bp = 5000;
  // The row count stays at 1 after this change, so the source plays no part in deciding whether a
  // candidate is already stored.
  rows[0].candidate.source = CandidateSource::kOcr;
  rows[0].detail_json = "{\"x\":1}";
  ASSERT_TRUE(insert_product_candidate(db.db(), media, run, rows).ok());
  EXPECT_EQ(db.int_value("SELECT count(*) FROM product_candidate"), 1);
  EXPECT_EQ(db.int_value("SELECT run_id FROM product_candidate"), run);
  EXPECT_EQ(db.text_value("SELECT raw_text FROM product_candidate"), "RJ100000 again");
  EXPECT_EQ(db.int_value("SELECT confidence_bp FROM product_candidate"), 5000);
  EXPECT_EQ(db.text_value("SELECT detail_json FROM product_candidate"), "{\"x\":1}");
  EXPECT_EQ(db.text_value("SELECT status FROM product_candidate"), "rejected");
  EXPECT_EQ(db.text_value("SELECT source FROM product_candidate"), "folder");
}

TEST(ProductCandidatesTest, InsertStopsAtTheFirstFailingRow) {
  CatalogFixture db;
  const int64_t media = db.add_media("audio", "a.mp3");
  auto rows = rows_of(path_code_evidence(std::string_view("RJ100000/RJ200000.mp3"), {}));
  ASSERT_EQ(rows.size(), 2u);
  // Detail that is not valid JSON makes SQLite refuse the row. Row 0 is stored by then and stays,
  // so the insert does not undo earlier rows itself.
  rows[1].detail_json = "not json";
  auto result = insert_product_candidate(db.db(), media, std::nullopt, rows);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(to_string(result.error()).starts_with("SQLite: ")) << to_string(result.error());
  EXPECT_EQ(db.int_value("SELECT count(*) FROM product_candidate"), 1);
  // A media item that does not exist breaks the foreign key.
  EXPECT_FALSE(insert_product_candidate(db.db(), 999, std::nullopt, rows).ok());
}

TEST(ProductCandidatesTest, SelectedCandidateNeedsPathAndOcr) {
  const Quad quad{};
  const std::string exact = "RJ01234567";
  // The l stands where exact has a 1, so this line agrees with the path only through its corrected
  // alternative.
  const std::string lenient = "RJ0l234567";
  const std::string other = "RJ07654321";
  auto evidence = [&](std::string_view path, const std::string* line) {
    std::vector<OcrLineView> lines;
    if (line) lines.push_back({*line, quad, 9000});
    return path_code_evidence(path, lines);
  };
  EXPECT_EQ(pick_selected_candidate(evidence("RJ01234567.jpg", &exact)), "RJ01234567");
  EXPECT_EQ(pick_selected_candidate(evidence("RJ01234567.jpg", &lenient)), "RJ01234567");
  // A path without OCR, OCR without a code in the path, and two codes that disagree each select
  // nothing.
  EXPECT_EQ(pick_selected_candidate(evidence("RJ01234567.jpg", nullptr)), std::nullopt);
  EXPECT_EQ(pick_selected_candidate(evidence("cover.jpg", &exact)), std::nullopt);
  EXPECT_EQ(pick_selected_candidate(evidence("RJ01234567.jpg", &other)), std::nullopt);
}

TEST(ProductCandidatesTest, CodeFolderTitle) {
  const CleanedTitle none{};
  // The code's own brackets vanish from the title, and the next bracketed group becomes the second
  // field.
  EXPECT_EQ(code_folder_title("/lib/[RJ01234567][サークル] 作品/01.mp3", "RJ01234567"),
            (CleanedTitle{"作品", "サークル"}));
  // The folder is matched in its normalized form and need not be the direct parent: disc1 is
  // passed over.
  EXPECT_EQ(code_folder_title("/lib/ＲＪ０１２３４５６７ 作品/disc1/01.mp3", "RJ01234567"),
            (CleanedTitle{"作品", std::nullopt}));
  // A code in the file name alone does not count, since only folders are searched.
  EXPECT_EQ(code_folder_title("/lib/works/RJ01234567.mp3", "RJ01234567"), none);
  EXPECT_EQ(code_folder_title("/lib/RJ01234567 作品/../x/01.mp3", "RJ01234567"), none);
  // Glued to other text is still a hit: no boundary rule here.
  EXPECT_EQ(code_folder_title("/lib/xRJ01234567y/01.mp3", "RJ01234567").title, "x y");
  EXPECT_EQ(code_folder_title("RJ01234567", "RJ01234567"), none);
}

TEST(ProductCandidatesTest, PickOcrTitle) {
  using L = std::vector<OcrTitleLine>;
  const std::string s61(61, 'a');
  const std::string s60(60, 'b');
  // The lines up to the date each break one rule: confidence, length, holding the current title,
  // holding a code, a CV credit, or being mostly digits.
  EXPECT_EQ(pick_ocr_title(L{{"きみの声を聴かせて", 5999}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{"ab", 9000}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{s61, 9000}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{s60, 9000}}, "RJ01234567"), s60);
  EXPECT_EQ(pick_ocr_title(L{{"作品 RJ01234567", 9000}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{"品番 ＲＪ０１２３４５", 9000}}, "x"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{"CV：山田花子さん", 9000}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{"ＣＶ 山田花子さん", 9000}}, "RJ01234567"), std::nullopt);
  EXPECT_EQ(pick_ocr_title(L{{"2024.05.01", 9000}}, "RJ01234567"), std::nullopt);
  // Two digits in four characters still pass, three in five do not. The title zz occurs in neither
  // line, so only the digits decide.
  EXPECT_EQ(pick_ocr_title(L{{"ab12", 9000}}, "zz"), "ab12");
  EXPECT_EQ(pick_ocr_title(L{{"ab123", 9000}}, "zz"), std::nullopt);
  // The longest wins; among equals the first; the text is trimmed.
  const std::string t12 = "あいうえおかきくけこさし";
  const std::string t15 = "あいうえおかきくけこさしすせそ";
  const std::string u15 = "アイウエオカキクケコサシスセソ";
  EXPECT_EQ(pick_ocr_title(L{{t12, 9000}, {"\u3000" + t15 + " ", 9000}}, "RJ1"), t15);
  EXPECT_EQ(pick_ocr_title(L{{t15, 9000}, {u15, 9000}}, "RJ1"), t15);
  // An empty current title is contained in every line.
  EXPECT_EQ(pick_ocr_title(L{{t15, 9000}}, ""), std::nullopt);
}

TEST(ProductCandidatesTest, RetitleOnlyFromThePlaceholder) {
  CatalogFixture db;
  db.exec(
      "INSERT INTO work(id,title,catalog_state) VALUES(1,'RJ01234567','local'),"
      "(2,'作品','local'),(3,'RJ07654321','user_confirmed')");
  // The more confident first line is passed over because it is the code itself, so the second
  // supplies the title.
  const std::vector<OcrTitleLine> lines = {{"RJ01234567", 9900}, {"きみの声を聴かせて", 9000}};
  auto first = retitle_work_from_ocr(db.db(), 1, "RJ01234567", lines);
  ASSERT_TRUE(first.ok());
  EXPECT_TRUE(*first);
  EXPECT_EQ(db.text_value("SELECT title FROM work WHERE id=1"), "きみの声を聴かせて");
  EXPECT_EQ(db.text_value("SELECT metadata_source FROM work WHERE id=1"), "ocr");

  // The title of work 2 is not the code passed in, so it is left alone although a usable line
  // exists.
  auto changed = retitle_work_from_ocr(db.db(), 2, "RJ01234568", lines);
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(*changed);
  EXPECT_EQ(db.text_value("SELECT title FROM work WHERE id=2"), "作品");

  // This title does equal the code; the user_confirmed state is what protects it.
  auto confirmed = retitle_work_from_ocr(db.db(), 3, "RJ07654321", lines);
  ASSERT_TRUE(confirmed.ok());
  EXPECT_FALSE(*confirmed);
  EXPECT_EQ(db.text_value("SELECT title FROM work WHERE id=3"), "RJ07654321");

  auto nothing = retitle_work_from_ocr(db.db(), 1, "RJ01234567", std::vector<OcrTitleLine>{});
  ASSERT_TRUE(nothing.ok());
  EXPECT_FALSE(*nothing);
}

}  // namespace
}  // namespace corvale::catalog
