#include "shell/backend/command_backend.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <thread>

#include "assets/media_probe.h"
#include "base/clock.h"
#include "audio/pack/asr_pack_spec.h"
#include "audio/stale_copies.h"
#include "catalog/folder_works_reconcile.h"
#include "catalog/startup_pass.h"
#include "credentials/secret_service_store.h"
#include "dlsite/service.h"

#include "commands/analysis/analysis_commands.h"
#include "commands/analysis/analysis_report.h"
#include "commands/app/app_commands.h"
#include "commands/browse/browse_commands.h"
#include "commands/browse/browse_services.h"
#include "commands/browse/display_cue_builder.h"
#include "commands/browse/works_list.h"
#include "commands/catalog_ext/auto_tag.h"
#include "commands/catalog_ext/catalog_ext_commands.h"
#include "commands/desktop_state.h"
#include "commands/dialogs.h"
#include "commands/dispatcher.h"
#include "commands/error_text.h"
#include "commands/external_translation/external_translation_commands.h"
#include "commands/interface_events.h"
#include "commands/lan/lan_state.h"
#include "commands/library_scan/after_scan.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/library_scan/sidecar_requests.h"
#include "commands/library_scan/scan_service.h"
#include "commands/media/media_commands.h"
#include "commands/dlsite/dlsite_commands.h"
#include "commands/organizer/layout_commands.h"
#include "commands/organizer/organizer_commands.h"
#include "commands/playback/asset_registry.h"
#include "commands/playback/media_responder.h"
#include "commands/playback/media_serving.h"
#include "commands/playback/playable_file.h"
#include "commands/playback/playback_commands.h"
#include "commands/playback/playback_focus.h"
#include "commands/resumed_scans.h"
#include "commands/roots/root_commands.h"
#include "commands/roots/window_drop.h"
#include "commands/semantic/semantic_commands.h"
#include "commands/studio/studio_commands.h"
#include "commands/subtitle_steps.h"
#include "commands/tags/tags_commands.h"
#include "commands/transcripts/standard_writers.h"
#include "commands/transcripts/transcripts_commands.h"
#include "commands/translation_revision.h"
#include "commands/translation/service_commands.h"
#include "commands/translation/translation_commands.h"
#include "commands/works/works_commands.h"
#include "jobs/lease/gone_leases.h"
#include "jobs/lease/job_time.h"
#include "jobs/media_queue/media_enqueue.h"
#include "services/probe/probe_pass.h"
#include "organize/analyze/run.h"
#include "organize/layout_run/layout_marker.h"
#include "packs/builtin_spec.h"
#include "runtime/runtime.h"
#include "scan/scan_stages.h"
#include "services/semantic/service_task.h"
#include "semantic_service/service_cell.h"
#include "services/library_scan/unfinished_scans.h"
#include "services/stage_list/stage_list.h"
#include "shell/app_context.h"
#include "shell/media_listener.h"
#include "tools/native_tools.h"
#include "translation/engine/translation_server.h"
#include "translation/pack/model_packs.h"
#include "translation/stage/stage_runtime.h"
#include "worker/preview_supervisor/preview_pool.h"

namespace corvale::shell {

namespace {

// Forwards command-layer events to the shell's sink until detached.
class ForwardingSink final : public commands::EventSink {
 public:
  explicit ForwardingSink(shell::EventSink* target) : target_(target) {}
  void emit(std::string_view name, std::string_view payload) override {
    std::lock_guard lock(mu_);
    if (target_) target_->emit(name, std::string(payload));
  }
  void detach() {
    std::lock_guard lock(mu_);
    target_ = nullptr;
  }

 private:
  std::mutex mu_;
  shell::EventSink* target_;
};

class MainWebView final : public commands::WebViewRef {
 public:
  std::string label() const override { return "main"; }
};

// The desktop state once the backend has built it, for the background
// services that set-up starts afterwards.
struct StateSlot {
  std::mutex mu;
  std::shared_ptr<commands::DesktopState> state;
  // The speech-recognition pack the pack commands manage; the audio analysis
  // follows it.
  std::shared_ptr<translation::AsrPack> asr_pack;
  // What the translation stage task and the translation commands share.
  std::shared_ptr<translation::stage::TranslationState> translation;
  // The roots whose scans a kill cut short; the scan driver keeps them.
  std::shared_ptr<services::UnfinishedScans> unfinished_scans;
  // The store service the store commands manage; set-up starts its tasks.
  std::shared_ptr<dlsite::Service> store;
};

// The pickers and the save-file dialog over the shell's native file chooser. Each
// picker call blocks, so it runs on the blocking pool, never on the caller.
std::shared_ptr<commands::DialogProvider> dialog_provider(FilePicker& picker) {
  return commands::blocking_dialog_provider(
      [&picker](const commands::DialogRequest& request) -> std::optional<std::vector<std::string>> {
        if (request.kind == commands::DialogKind::Folders)
          return picker.choose_folders(request.title, request.multiple);
        std::vector<FileFilter> filters;
        for (const commands::DialogFilter& f : request.filters) {
          FileFilter filter{f.name, {}};
          for (const std::string& ext : f.extensions) filter.patterns.push_back("*." + ext);
          filters.push_back(std::move(filter));
        }
        if (request.kind == commands::DialogKind::Save) {
          std::optional<std::string> chosen = picker.choose_save_file(
              request.proposed_name, filters.empty() ? FileFilter{} : filters.front());
          if (!chosen) return std::vector<std::string>{};
          return std::vector<std::string>{std::move(*chosen)};
        }
        return picker.choose_files(request.title, request.multiple, filters);
      });
}

// The store service over the catalogue: its status goes to the interface
// as `dlsite-progress`, its library changes as library progress.
std::shared_ptr<dlsite::Service> make_store_service(const storage::Storage& storage,
                                                    std::shared_ptr<commands::EventSink> sink,
                                                    const commands::DesktopState& state) {
  commands::StoreEmitter emit = commands::dlsite_progress_emitter(std::move(sink), state);
  return dlsite::Service::create(storage, [emit](const dlsite::StoreEvent& event) {
    if (const auto* progress = std::get_if<dlsite::Progress>(&event))
      emit(commands::StoreMessage{progress->status});
    else
      emit(commands::StoreMessage{commands::LibraryChanged{}});
  });
}

// The language-model server in the native tool folder; none when it is not
// there (translation then never counts as active).
std::optional<std::string> locate_translation_server() {
  auto found = tools::resolve_native_tool(translation::kServerProgramName);
  if (!found.ok()) return std::nullopt;
  return std::move(found).value();
}

// The two model packs under <data>/models, managed for the translation
// service commands; their progress goes to the interface as "translation-pack"
// and "asr-pack". The translation stage's state shares the translation pack's
// handle and server program, and is managed beside them. Returns what the
// background services take: the speech-recognition pack and that state.
struct ManagedPacks {
  std::shared_ptr<translation::AsrPack> asr;
  std::shared_ptr<translation::stage::TranslationState> translation;
};
ManagedPacks manage_model_packs(commands::ManagedObjects& objects, const storage::Storage& storage,
                                const SetupEnvironment& env,
                                std::shared_ptr<ForwardingSink> sink) {
  auto events = [sink](std::string_view name, std::string_view payload) {
    sink->emit(name, payload);
  };
  translation::ModelPackInputs inputs{
      .translation_spec = packs::builtin_translation_spec(),
      .asr_spec = audio::asr_pack_spec(),
      .storage = storage,
      .events = events,
      .own_executable = env.own_executable,
      .server_path = locate_translation_server(),
      .timing = {},
  };
  translation::ModelPacks packs =
      translation::prepare_model_packs(translation::models_folder(env.data_dir), std::move(inputs));
  auto stage = translation::stage::new_translation_state(*packs.translation, events);
  // The transcript listing and export prefer the machine translations of
  // the revision the translation stage writes now: the installed pack's
  // revision (transcript::current_machine_translation_revision adds the
  // prompt generation), so that one made before a pack or prompt change
  // gives way to a current one.
  auto revision = std::make_shared<commands::BuiltinTranslationRevision>();
  revision->revision = [pack = packs.translation->pack] { return pack->spec.revision; };
  objects.manage(std::move(revision));
  objects.manage(std::move(packs.translation));
  objects.manage(packs.asr);
  objects.manage(stage);
  return ManagedPacks{std::move(packs.asr), std::move(stage)};
}

// The probe passes read a batch's files on every core: the facts reader
// keeps no state between calls.
services::ProbePassOptions probe_pass_options() {
  services::ProbePassOptions options;
  options.readers = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

// The scanner's stages that exist in this build: the folder works of the
// work linker (its first three counts are what the scan reports as changes)
// and the probe passes, whose facts reader gives only the container until a
// full reader is wired in.
void register_scan_stages() {
  scan::ScanStages stages = scan::default_scan_stages();
  stages.reconcile_folder_works =
      [](const storage::Storage& storage,
         std::optional<int64_t> root) -> Result<scan::FolderWorkCounts, storage::StorageError> {
    auto report = catalog::folder_works::reconcile(storage, root);
    if (!report.ok()) return Err{std::move(report).error()};
    return scan::FolderWorkCounts{report->linked, report->unlinked, report->removed};
  };
  services::set_probe_scan_stages(stages, assets::media_facts_reader(), probe_pass_options());
  scan::set_default_scan_stages(std::move(stages));
}

}  // namespace

std::shared_ptr<const commands::CommandRegistry> command_registry() {
  auto registry = std::make_shared<commands::CommandRegistry>();
  commands::register_analysis_commands(*registry);
  commands::register_app_commands(*registry);
  commands::register_browse_commands(*registry);
  commands::register_catalog_ext_commands(*registry);
  commands::register_dlsite_commands(*registry);
  commands::register_lan_commands(*registry);
  commands::register_library_scan_commands(*registry);
  commands::register_media_commands(*registry);
  commands::register_organizer_commands(*registry);
  commands::register_playback_commands(*registry);
  commands::register_roots_commands(*registry);
  commands::register_semantic_commands(*registry);
  commands::register_studio_commands(*registry);
  commands::register_tags_commands(*registry);
  commands::register_transcripts_commands(*registry);
  commands::register_translation_commands(*registry);
  commands::register_translation_service_commands(*registry);
  commands::register_external_translation_commands(*registry);
  commands::register_works_commands(*registry);
  return registry;
}

namespace {

// The follow-up services of a completed root scan. The analysis of the root
// is its own detached task, which keeps a copy of the state's progress
// publisher for its whole run to publish library progress once when it
// analysed a work; a work that fails is logged and the run goes on with the
// next.
commands::AfterScanServices after_scan_services() {
  commands::AfterScanServices services;
  services.analyze_root = [](commands::DesktopState state, int64_t root_id) {
    storage::Storage storage = state.storage;
    organize::analyze::BackgroundHooks hooks;
    hooks.publish_library_progress = [progress = commands::LibraryProgressPublisher(state)] {
      commands::publish_library_progress(progress);
    };
    runtime::spawn_detached(
        organize::analyze::analyze_root(std::move(storage), root_id, std::move(hooks)),
        "analyze_root");
  };
  // The tagging pass over the root's paths; the step reads autotag.on_scan
  // first and waits for the pass on the scan driver's thread.
  services.run_auto_tag = &commands::run_auto_tag_and_wait;
  // Tracks with subtitle files beside them are asked for, then the audio
  // jobs of the current configuration are queued (with no speech pack the
  // sidecar-only configuration's), so the files are read after the scan.
  services.request_sidecar_tracks = [](const storage::Storage& storage, int64_t root_id) {
    auto asked = commands::request_sidecar_tracks(storage, root_id, system_clock()->now_ms());
    if (!asked.ok())
      std::fprintf(stderr, "corvale: subtitle files of root %lld: %s\n", static_cast<long long>(root_id),
                   storage::to_string(asked.error()).c_str());
  };
  services.current_media_config_digest = commands::translation::standard_subtitle_steps().current_media_config_digest;
  services.enqueue_media_jobs = [](const storage::Storage& storage, std::string_view stage,
                                   std::string_view digest) -> Result<void, storage::StorageError> {
    auto queued = jobs::enqueue_media_jobs(storage, stage, digest);
    if (!queued.ok())
      std::fprintf(stderr, "corvale: %s jobs after a scan: %s\n", std::string(stage).c_str(),
                   jobs::to_string(queued.error()).c_str());
    return {};
  };
  return services;
}

// The catalogue's lock is held and no runner of this start has claimed a
// job yet: every job still running was left by a process that is gone (a
// kill, a crash), so its lease is given back now instead of being waited
// out by the start-up pass and every runner.
void give_back_gone_leases(const storage::Storage& storage) {
  std::shared_ptr<const Clock> clock = storage.engine().clock;
  const int64_t now = clock ? jobs::unix_time_ms(*clock) : jobs::unix_time_ms();
  auto given = jobs::give_back_gone_leases(storage, now);
  if (!given.ok())
    std::fprintf(stderr, "corvale: leases of a gone process: %s\n",
                 storage::to_string(given.error()).c_str());
}

BackendFactory backend_factory(std::shared_ptr<StateSlot> slot) {
  return [slot](const storage::Storage& storage, const SetupEnvironment& env,
                EventSink& events) -> Result<DesktopBackend, Error> {
    register_scan_stages();
    give_back_gone_leases(storage);
    commands::DesktopStateOptions options;
    // The preview workers of thumbnails and waveforms: this executable, on demand.
    options.preview_pool = worker::new_preview_pool();
    // The follow-up services of a scan: the organizer's analysis of the
    // root, auto tagging, the tracks with their own subtitle files and the
    // audio jobs.
    services::LibraryScanOptions scan_options;
    auto unfinished =
        std::make_shared<services::UnfinishedScans>(services::unfinished_scans_path(storage));
    scan_options.unfinished = unfinished;
    {
      std::lock_guard lock(slot->mu);
      slot->unfinished_scans = unfinished;
    }
    options.scan_driver = commands::library_scan_driver(
        std::move(scan_options), commands::make_after_scan(after_scan_services()));
    // Layout moves that a crash cut short are finished or taken back before
    // the scan driver starts (new_desktop_state starts it), so that no scan
    // ever reads a half-moved folder.
    options.layout_markers =
        std::filesystem::path(env.data_dir) / std::string(organize::layout::kMarkerFolderName);
    commands::recover_layout_runs_at_setup(storage, options.layout_markers);
    auto state = commands::new_desktop_state(
        storage, std::filesystem::path(env.data_dir) / "preview-cache", std::move(options));
    if (!state.ok()) return Err{Error{state.error()}};
    auto sink = std::make_shared<ForwardingSink>(&events);
    commands::set_progress_sink(*state, commands::library_progress_emitter(sink));

    auto objects = std::make_shared<commands::ManagedObjects>();
    auto shared_state = std::make_shared<commands::DesktopState>(std::move(state).value());
    commands::manage_desktop_state(*objects, shared_state);
    {
      std::lock_guard lock(slot->mu);
      slot->state = shared_state;
    }
    auto app_shell = std::make_shared<commands::AppShell>();
    app_shell->identifier = std::string(kAppIdentifier);
    app_shell->exit_app = env.quit_app;
    objects->manage(app_shell);
    if (env.file_picker != nullptr) objects->manage(dialog_provider(*env.file_picker));
    // The external translation endpoint lives in the desktop's Secret Service.
    objects->manage(credentials::secret_service_store());
    // Transcript lines become display cues, and exports are written, by the
    // transcript module's cue builders and writers.
    objects->manage(commands::standard_transcript_writers());
    auto browse = std::make_shared<commands::BrowseServices>();
    browse->transcript_cues = commands::display_cue_builder;
    objects->manage(browse);
    // The browsing lists' duplicate filter groups near duplicates by their
    // perceptual hashes.
    auto near_duplicates = commands::near_duplicate_service();
    objects->manage(near_duplicates);
    // The organizer's groups list their works through the works list.
    objects->manage(std::make_shared<commands::WorksListing>(commands::works_listing(
        commands::media_filter_sql_builder(near_duplicates->grouper))));
    // The playback focus, and the subtitle commands' steps: when those
    // commands set the focus themselves they clear the playback focus, so
    // the next playback start of any track moves the focus again.
    std::shared_ptr<commands::playback::PlaybackFocus> playback_focus =
        commands::playback::process_playback_focus();
    objects->manage(playback_focus);
    auto subtitle_steps = std::make_shared<commands::translation::SubtitleSteps>(
        commands::translation::standard_subtitle_steps());
    subtitle_steps->store_playing_media = [playback_focus](int64_t media_id) {
      playback_focus->last_focus_media.store(media_id);
    };
    subtitle_steps->playing_media = [playback_focus] {
      return playback_focus->last_focus_media.load();
    };
    objects->manage(subtitle_steps);
    // LAN sharing: an empty state (no server, no track); the commands start
    // a server on request, and its tracks are checked as playback checks
    // them.
    auto lan = std::make_shared<commands::lan_sharing::LanState>();
    lan->resolve = [](const storage::Storage& catalogue, int64_t media_id)
        -> asio::awaitable<Result<commands::lan_sharing::LanTrackFile, commands::CommandError>> {
      auto call = commands::playback::resolve_playable_file(catalogue, media_id);
      auto file = co_await std::move(call);
      if (!file.ok()) co_return Err{std::move(file).error()};
      co_return commands::lan_sharing::LanTrackFile{std::move(file->path), std::move(file->root),
                                                    std::move(file->mime)};
    };
    objects->manage(lan);
    ManagedPacks packs = manage_model_packs(*objects, storage, env, sink);
    std::shared_ptr<dlsite::Service> store = make_store_service(storage, sink, *shared_state);
    objects->manage(store);
    {
      std::lock_guard lock(slot->mu);
      slot->asr_pack = std::move(packs.asr);
      slot->translation = std::move(packs.translation);
      slot->store = std::move(store);
    }
    auto webview = std::make_shared<MainWebView>();
    std::shared_ptr<const commands::CommandRegistry> registry = command_registry();

    DesktopBackend backend;
    backend.dispatcher = [registry, objects, webview](CommandCall call, CommandReply reply) {
      commands::CommandRequest request;
      request.name = std::move(call.name);
      request.args = std::move(call.args);
      request.webview = webview;
      request.context.objects = objects;
      request.responder = commands::Responder([reply](commands::CommandResult result) {
        if (result.ok())
          reply.ok(std::move(result).value().text);
        else
          reply.fail(commands::encode_error_text(result.error()));
      });
      return commands::dispatch_command(*registry, std::move(request));
    };
    // Media bytes: the registry hands out addresses under the listener's
    // origin; each request goes through the desktop state's gate to the
    // responder, and the listener streams the file part of the answer.
    auto listener_made = MediaListener::start();
    if (!listener_made.ok()) return Err{listener_made.error()};
    std::shared_ptr<MediaListener> listener = std::move(listener_made).value();
    auto assets = std::make_shared<commands::playback::AssetRegistry>(listener->origin());
    objects->manage(assets);
    listener->set_service([objects, assets](HttpRequestHead request, MediaRespond respond) {
      commands::MediaRequest forwarded{std::move(request.method), std::move(request.target),
                                       std::move(request.headers)};
      commands::handle_media_request(
          objects->find<commands::DesktopState>(), std::move(forwarded),
          commands::MediaReply([respond](commands::MediaResponse response) {
            respond(MediaResponse{response.status, std::move(response.headers),
                                  std::move(response.body), std::move(response.file), {}});
          }),
          [assets](const commands::MediaRequest& r) {
            return commands::playback::serve_media_request(*assets, r);
          });
    });
    backend.media_origin = listener->origin();
    backend.drop_sink = [objects](std::vector<std::string> paths) {
      commands::handle_window_drop(
          objects, commands::WindowEvent{commands::WindowEvent::Kind::Drop, std::move(paths)});
    };
    backend.shutdown = [sink, listener] {
      sink->detach();
      listener->stop();
    };
    return backend;
  };
}

// The desktop state the backend factory built; null before it ran.
std::shared_ptr<commands::DesktopState> built_state(const std::shared_ptr<StateSlot>& slot) {
  std::lock_guard lock(slot->mu);
  return slot->state;
}

// The roots whose last scan a kill cut short or whose first scan never
// started (the rest of an interrupted import); none when they cannot be
// read.
std::vector<int64_t> unfinished_roots(const std::shared_ptr<commands::DesktopState>& state,
                                      const services::UnfinishedScans& unfinished) {
  auto roots = services::roots_to_resume(state->storage, unfinished);
  if (!roots.ok()) {
    std::fprintf(stderr, "corvale: unfinished scans: %s\n",
                 storage::to_string(roots.error()).c_str());
    return {};
  }
  return std::move(roots).value();
}


// The start-up catalogue pass, on a thread of its own; it publishes library
// progress through the desktop state whenever a step changed something.
Result<void, Error> start_post_import_pass(const std::shared_ptr<StateSlot>& slot,
                                           const ServiceContext& context) {
  std::shared_ptr<commands::DesktopState> state = built_state(slot);
  if (!state) return Err{Error{"the desktop state is not set up"}};
  catalog::StartupPassHooks hooks;
  hooks.publish_library_progress = [state] { commands::publish_library_progress(*state); };
  storage::Storage storage = context.storage;
  hooks.drain_probe_jobs = [storage]() -> Result<catalog::ProbeDrainCounts, storage::StorageError> {
    auto counts = services::run_probe_pass(storage, std::nullopt, nullptr,
                                       assets::media_facts_reader(), UINT64_MAX,
                                       probe_pass_options());
    if (!counts.ok()) return Err{std::move(counts).error()};
    return catalog::ProbeDrainCounts{counts->probed, counts->linked, counts->unreadable};
  };
  // Every live work, not forced; a failing work is logged and the run goes
  // on with the next, so one damaged work cannot keep the others unanalysed.
  hooks.analyze = [storage]() -> Result<catalog::AnalysisCounts, storage::StorageError> {
    auto summary = organize::analyze::wait_for_background_analysis(storage, std::nullopt, {});
    if (!summary.ok()) return Err{std::move(summary).error()};
    return catalog::AnalysisCounts{summary->works, summary->skipped, summary->applied,
                                   summary->suggested};
  };
  std::shared_ptr<services::UnfinishedScans> unfinished;
  {
    std::lock_guard lock(slot->mu);
    unfinished = slot->unfinished_scans;
  }
  std::thread([storage, hooks, state, unfinished] {
    // The scans to resume are shown as under way ("resuming") while the
    // pass runs, and queued once it is done; a root already queued by then
    // is left alone.
    std::vector<int64_t> resume;
    if (unfinished) resume = unfinished_roots(state, *unfinished);
    commands::mark_scans_resuming(*state, resume);
    catalog::run_startup_catalog_pass(storage, hooks);
    if (resume.empty()) return;
    auto task = commands::queue_resumed_scans(*state, std::move(resume));
    runtime::spawn_detached(std::move(task), "resume unfinished scans");
  }).detach();
  return {};
}

// The store service's fetch loop and heal pass, once for the life of the
// process.
Result<void, Error> start_store_service(const std::shared_ptr<StateSlot>& slot) {
  std::shared_ptr<dlsite::Service> store;
  {
    std::lock_guard lock(slot->mu);
    store = slot->store;
  }
  if (!store) return Err{Error{"the store service is not set up"}};
  dlsite::Service::start(store);
  return {};
}

// The semantic analysis service, once for the life of the process: one
// cell in the desktop state's service objects, where the search commands
// find the service once its configuration has loaded, and the service task.
Result<void, Error> start_semantic_service(const std::shared_ptr<commands::DesktopState>& state,
                                           const ServiceContext& context) {
  auto cell = std::make_shared<semantic_service::SemanticServiceCell>();
  state->services->manage(cell);
  semantic_service::spawn_semantic_service(commands::semantic_service_host(*state, std::move(cell)),
                                           context.semantic_config, context.vectors_dir);
  return {};
}

// What the background job stages take of the desktop state and the set-up.
// The analysis stages follow the managed speech-recognition pack: the pack's
// recogniser while it is enabled, else the manifest's, rebuilt whenever the
// pack commands move the setup epoch (so deleting the pack sees the media
// digest change). The generate runner shares the catalogue, the
// preview-cache folder and the library progress with the desktop state.
Result<services::StageHost, Error> stage_host(const std::shared_ptr<StateSlot>& slot,
                                              const ServiceContext& context) {
  std::shared_ptr<commands::DesktopState> state = built_state(slot);
  if (!state) return Err{Error{"the desktop state is not set up"}};
  decltype(slot->asr_pack) asr_pack;
  decltype(slot->translation) translation;
  {
    std::lock_guard lock(slot->mu);
    asr_pack = slot->asr_pack;
    translation = slot->translation;
  }
  return services::StageHost{
      .storage = state->storage,
      .analysis = commands::analysis_context(*state),
      .models_manifest = context.models_manifest,
      .asr_pack = std::move(asr_pack),
      .own_executable = context.env.own_executable,
      .preview_cache_dir = state->preview_cache_dir,
      .library_progress = *state,
      .translation = std::move(translation),
      .start_semantic = [state, &context] { return start_semantic_service(state, context); }};
}

// Each stage's starter as a background service of the same name.
BackgroundService stage_service(std::shared_ptr<StateSlot> slot,
                                const services::StageStarter& stage) {
  return {std::string(stage.name),
          [slot = std::move(slot), start = stage.start](const ServiceContext& context) {
            auto host = stage_host(slot, context);
            if (!host.ok()) return Result<void, Error>{Err{std::move(host).error()}};
            return start(*host);
          }};
}

}  // namespace

DesktopCommandLayer desktop_command_layer() {
  auto slot = std::make_shared<StateSlot>();
  DesktopCommandLayer layer;
  layer.backend = backend_factory(slot);
  layer.services = {
      // Registered with the command objects; nothing starts a server at
      // start-up.
      {"LAN server state", [](const ServiceContext&) -> Result<void, Error> { return {}; }},
      {"speech-recognition packs", nullptr},
  };
  // The background job stages, one starter each (services/stage_list/).
  for (const services::StageStarter& stage : services::stage_starters())
    layer.services.push_back(stage_service(slot, stage));
  layer.services.insert(layer.services.end(), {
      {"post-import maintenance",
       [slot](const ServiceContext& context) { return start_post_import_pass(slot, context); }},
      {"store metadata", [slot](const ServiceContext&) { return start_store_service(slot); }},
      {"stale audio copies",
       [](const ServiceContext&) -> Result<void, Error> {
         // Copies that killed workers left behind; the result is not needed.
         std::thread([] { (void)audio::sweep_stale_audio_files(); }).detach();
         return {};
       }},
  });
  return layer;
}

BackendFactory command_layer_backend() { return desktop_command_layer().backend; }

std::vector<BackgroundService> desktop_services() { return desktop_command_layer().services; }

}  // namespace corvale::shell
