/*
 * Wires storage, the shell's event sink and the command objects into the backend that the shell
 * runs. desktop_command_layer makes one StateSlot for the factory and the background services; the
 * factory fills it, so it has to run before the services that work from it. Within the factory one
 * ManagedObjects container is filled step by step and shared by the dispatcher, the media service
 * and the drop sink. Background events pass through a ForwardingSink, which shutdown cuts off from
 * the shell.
 */
#include "shell/backend/command_backend.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "audio/stale_copies.h"
#include "commands/analysis/analysis_commands.h"
#include "commands/app/app_commands.h"
#include "commands/browse/browse_commands.h"
#include "commands/browse/works_read_ahead.h"
#include "commands/catalog_ext/catalog_ext_commands.h"
#include "commands/desktop_state.h"
#include "commands/dlsite/dlsite_commands.h"
#include "commands/external_translation/external_translation_commands.h"
#include "commands/interface_events.h"
#include "commands/lan/lan_state.h"
#include "commands/library_scan/library_scan_commands.h"
#include "commands/media/media_commands.h"
#include "commands/organizer/organizer_commands.h"
#include "commands/playback/playback_commands.h"
#include "commands/roots/root_commands.h"
#include "commands/roots/window_drop.h"
#include "commands/semantic/semantic_commands.h"
#include "commands/studio/studio_commands.h"
#include "commands/tags/tags_commands.h"
#include "commands/transcripts/standard_writers.h"
#include "commands/transcripts/transcripts_commands.h"
#include "commands/translation/service_commands.h"
#include "commands/translation/translation_commands.h"
#include "commands/works/works_commands.h"
#include "credentials/secret_service_store.h"
#include "shell/app_context.h"
#include "shell/backend/browse_objects.h"
#include "shell/backend/command_dispatcher.h"
#include "shell/backend/desktop_state.h"
#include "shell/backend/forwarding_sink.h"
#include "shell/backend/gone_leases.h"
#include "shell/backend/lan_objects.h"
#include "shell/backend/media_service.h"
#include "shell/backend/model_packs.h"
#include "shell/backend/picker_dialogs.h"
#include "shell/backend/post_import_pass.h"
#include "shell/backend/scan_stages.h"
#include "shell/backend/stage_services.h"
#include "shell/backend/state_slot.h"
#include "shell/backend/store_service.h"
#include "shell/backend/subtitle_objects.h"

namespace corvale::shell {

// A new command family has to be added to this list to be reachable from the page. Translation has
// three registrars: its own, the service commands and the external endpoint. Each call builds a
// new registry, which is const from then on.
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

// The application's own commands: its identifier and its exit.
std::shared_ptr<commands::AppShell> app_shell(const SetupEnvironment& env) {
  auto shell = std::make_shared<commands::AppShell>();
  shell->identifier = std::string(kAppIdentifier);
  shell->exit_app = env.quit_app;
  return shell;
}

// Nothing is built until the returned factory is called. It shares ownership of the slot, so the
// slot outlives the layer that made it.
BackendFactory backend_factory(std::shared_ptr<StateSlot> slot) {
  return [slot](const storage::Storage& storage, const SetupEnvironment& env,
                EventSink& events) -> Result<DesktopBackend, Error> {
    register_scan_stages();
    // Has to come before any step that can start a job runner: it takes every running job for one
    // left by a gone process, and would take back a lease claimed by this start as well.
    give_back_gone_leases(storage);
    auto built = build_desktop_state(storage, env);
    if (!built.ok()) return Err{std::move(built).error()};
    // The slot is filled in three steps, each as soon as its values exist. This one copies the
    // pointer, so the scan driver and the slot share one record of unfinished scans.
    slot->fill([&](StateSlot& s) { s.unfinished_scans = built->unfinished_scans; });
    // The sink holds a bare pointer to the shell's events, so that object must stay alive until
    // shutdown has detached the sink.
    auto sink = std::make_shared<ForwardingSink>(&events);
    // Set before the state is moved into its shared pointer below, so that the shared state
    // already carries the emitter.
    commands::set_progress_sink(built->state, commands::library_progress_emitter(sink));

    // The objects every command call finds.
    auto objects = std::make_shared<commands::ManagedObjects>();
    // built->state is spent after this move; the later steps work on the shared state.
    auto state = std::make_shared<commands::DesktopState>(std::move(built->state));
    commands::manage_desktop_state(*objects, state);
    slot->fill([&](StateSlot& s) { s.state = state; });
    objects->manage(app_shell(env));
    // Without a picker in the environment no dialog provider is registered, and set-up goes on.
    if (env.file_picker != nullptr) objects->manage(picker_dialog_provider(*env.file_picker));
    // The external translation endpoint lives in the desktop's Secret Service.
    objects->manage(credentials::secret_service_store());
    // Transcript exports are written by the transcript module's writers.
    objects->manage(commands::standard_transcript_writers());
    manage_browse_objects(*objects);
    manage_subtitle_objects(*objects);
    manage_lan_objects(*objects);
    // The pack step registers its objects itself and also returns the handles that the slot needs,
    // so they are moved into the slot below and not used again here.
    ManagedPacks packs = manage_model_packs(*objects, storage, env, sink);
    std::shared_ptr<dlsite::Service> store = make_store_service(storage, sink, *state);
    // The container gets the store before the slot takes the local pointer by move; the other way
    // round it would be handed an empty pointer.
    objects->manage(store);
    slot->fill([&](StateSlot& s) {
      s.asr_pack = std::move(packs.asr);
      s.translation = std::move(packs.translation);
      s.store = std::move(store);
    });

    DesktopBackend backend;
    // The dispatcher holds the container itself, not a copy of its contents, so the asset registry
    // that start_media_service adds next is found by its calls too.
    backend.dispatcher = command_dispatcher(command_registry(), objects);
    auto media = start_media_service(objects);
    // The last step that can fail. A listener that does not start fails the whole backend,
    // although the slot has been filled by then.
    if (!media.ok()) return Err{std::move(media).error()};
    std::shared_ptr<MediaListener> listener = std::move(media).value();
    // The origin is known only now that the listener runs; the page's policy needs it to admit
    // media.
    backend.media_origin = listener->origin();
    backend.drop_sink = [objects](std::vector<std::string> paths) {
      commands::handle_window_drop(
          objects, commands::WindowEvent{commands::WindowEvent::Kind::Drop, std::move(paths)});
    };
    // Detaching comes first, so no event reaches the shell while the listener stops. detach takes
    // the same lock as emit: it waits for an event being delivered, and once it returns the
    // shell's sink is not touched again.
    backend.shutdown = [sink, listener] {
      sink->detach();
      listener->stop();
    };
    // The works grid's first list is read on the blocking pool while the
    // page loads, so that its first list_works finds the list kept.
    commands::read_works_ahead(objects, storage);
    // The dispatcher, the drop sink and the media service each share ownership of the container,
    // so the command objects live on after this function returns.
    return backend;
  };
}

// Copies of audio files that killed workers left behind, swept on a thread
// of their own; the result is not needed.
Result<void, Error> sweep_stale_audio_copies(const ServiceContext&) {
  // The thread captures nothing and is never joined, so start-up does not wait for it and success
  // is reported before the sweep has finished.
  std::thread([] { (void)audio::sweep_stale_audio_files(); }).detach();
  return {};
}

}  // namespace

// Each call makes its own slot, so two layers share no state.
DesktopCommandLayer desktop_command_layer() {
  auto slot = std::make_shared<StateSlot>();
  DesktopCommandLayer layer;
  layer.backend = backend_factory(slot);
  // The background job stages, one a stage (services/stage_list/).
  layer.services = stage_services(slot);
  // Appended behind the job stages, because the order of the vector is the start order. The first
  // two lambdas capture the slot by shared pointer and look into it only when they are started,
  // not here.
  layer.services.insert(layer.services.end(), {
      {"post-import maintenance",
       [slot](const ServiceContext& context) { return start_post_import_pass(*slot, context); }},
      {"store metadata", [slot](const ServiceContext&) { return start_store_service(*slot); }},
      {"stale audio copies", &sweep_stale_audio_copies},
  });
  return layer;
}

// The layer's services are dropped; the slot lives on in the factory's capture.
BackendFactory command_layer_backend() { return desktop_command_layer().backend; }

}  // namespace corvale::shell
