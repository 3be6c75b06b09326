// The works lists' generated catalogue: 10,000 works and 100,000 media
// items, a cover and nine tracks a work, two voice actors each, circles,
// store records (about half of them adult works), product codes, tags,
// finished audio jobs and OCR candidates. Every tenth work is named by its
// code alone, every fifth has no circle, one file in fifty is missing.
//
//   sqlite3* db = bench::create_script_catalogue(path);
//   bench::fill_generated_works(db);   // one transaction
//   sqlite3_close(db);
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench_catalogue.h"
#include "scan/path_blob.h"

namespace corvale::bench {

inline void fill_generated_works(sqlite3* db) {
  must(db, "BEGIN");
  must(db,
       "INSERT INTO library_root(id,native_path,path_key,display_name) "
       "VALUES(1,X'2F006C00',X'2F006C00','lib')");
  must(db, count_to(300) + "INSERT INTO organization(id,name,kind) SELECT i,'circle '||i,'circle' "
                           "FROM n");
  must(db, count_to(500) + "INSERT INTO contributor(id,name,kind) SELECT i,'voice '||i,'person' "
                           "FROM n");
  // Every tenth work is named by its code alone and has no code of its own
  // (its cover's OCR reading gives one); every fifth has no circle.
  must(db, count_to(10'000) +
               "INSERT INTO work(id,title,organization_id,rj_code,release_date) SELECT i,"
               "CASE WHEN i%10=0 THEN 'RJ0'||(1000000+i) ELSE (CASE i%4 WHEN 0 THEN "
               "'whisper night ' WHEN 1 THEN 'rain cafe ' WHEN 2 THEN 'ocean sleep ' ELSE "
               "'[circle] story ' END)||i END,CASE WHEN i%5=0 THEN NULL ELSE 1+i%300 END,"
               "CASE WHEN i%10=0 THEN NULL ELSE 'RJ0'||(1000000+i) END,CASE WHEN i%3=0 THEN "
               "NULL ELSE printf('20%02d-%02d-01',10+i%15,1+i%12) END FROM n");
  must(db,
       "INSERT INTO work_credit(work_id,contributor_id,role) SELECT id,1+id%500,'voice_actor' "
       "FROM work");
  must(db,
       "INSERT INTO work_credit(work_id,contributor_id,role) SELECT id,1+(id*7)%500,"
       "'voice_actor' FROM work WHERE (id*7)%500<>id%500");
  must(db,
       "INSERT INTO work_product_code(code,work_id,confirmed_by) SELECT 'RJ0'||(1000000+id),id,"
       "'path' FROM work WHERE id%20=0");
  // Store records for six in seven coded works, two in three of them adult.
  must(db,
       "INSERT INTO dlsite_work(code,work_id,state,fetched_ms,title,release_date,work_type,"
       "work_type_label,age_category) SELECT rj_code,CASE WHEN id%2=0 THEN id END,CASE WHEN "
       "id%17=0 THEN 'not_found' ELSE 'ok' END,1000+id,'store title '||id,"
       "printf('20%02d-%02d-15',10+id%15,1+id%12),'SOU','Voice',CASE WHEN id%3=0 THEN 1 ELSE 3 "
       "END FROM work WHERE rj_code IS NOT NULL AND id%7<>0");
  must(db, count_to(100) +
               "INSERT INTO tag(id,namespace,canonical_key,display_name) SELECT i,CASE WHEN "
               "i%2=1 THEN 'wd14' ELSE 'user' END,'tag_'||i,'Tag '||i FROM n");
  must(db, count_to(100'000) +
               "INSERT INTO media_item(id,work_id,kind,title,normalized_title,role,track_number,"
               "created_ms,updated_ms,favorite,subtitle_wanted) SELECT i,(i-1)/10+1,CASE WHEN "
               "i%10=1 THEN 'image' ELSE 'audio' END,'m'||i,'m'||i,CASE WHEN i%10=1 THEN "
               "'cover' ELSE 'track' END,CASE WHEN i%10=1 THEN NULL ELSE 1+(i-1)%10 END,"
               "1600000000000+i*1000,1600000000000+i*1000,i%20=0,CASE WHEN i%40=3 THEN 1 ELSE 0 "
               "END FROM n");
  // The files' paths as the scanner stores them (the cover-album pass
  // decodes them), one folder a work.
  sqlite3_stmt* file = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO file_entry(media_id,root_id,relative_path,path_key,display_name,"
                     "byte_size,mtime_ns,state,duration_ms) VALUES(?1,1,?2,?2,?3,1000,0,?4,60000)",
                     -1, &file, nullptr);
  for (int i = 1; i <= 100'000; ++i) {
    const std::string name = "f" + std::to_string(i) + (i % 10 == 1 ? ".jpg" : ".mp3");
    const std::string path =
        scan::encode_path_blob("W" + std::to_string((i - 1) / 10 + 1) + "/" + name);
    sqlite3_bind_int(file, 1, i);
    sqlite3_bind_blob(file, 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 3, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(file, 4, i % 50 == 0 ? "missing" : "present", -1, SQLITE_STATIC);
    sqlite3_step(file);
    sqlite3_reset(file);
  }
  sqlite3_finalize(file);
  must(db,
       "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,1+id%97,1,1 FROM "
       "media_item");
  must(db,
       "INSERT INTO manual_tag(media_id,tag_id,accepted,updated_ms) SELECT id,1+(id*13)%89,1,1 "
       "FROM media_item WHERE (id*13)%89<>id%97");
  must(db,
       "INSERT INTO job(idempotency_key,file_id,input_revision,stage,state) SELECT "
       "'audio:'||id||':1',id,1,'audio','done' FROM file_entry WHERE id%4=2");
  must(db,
       "INSERT INTO product_candidate(media_id,raw_text,normalized_code,source,confidence_bp,"
       "evidence_key) SELECT m.id,'RJ0'||(2000000+w.id),'RJ0'||(2000000+w.id),'ocr',9000,'ocr:1' "
       "FROM media_item m JOIN work w ON w.id=m.work_id WHERE m.role='cover' AND w.rj_code IS "
       "NULL");
  must(db,
       "INSERT INTO search_document(media_id,source_key,text) SELECT id,'t','spoken words '||id "
       "FROM media_item WHERE id%30=2");
  must(db, "COMMIT");
}

}  // namespace corvale::bench
