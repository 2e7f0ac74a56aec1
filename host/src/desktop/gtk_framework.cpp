/*
 * Runs the application's windows, each a GTK window around a WebKit view, and gives the rest of
 * the host one object to control them, send events to their pages and reach the desktop. Build
 * must come first: it takes the context, settles whether another instance is already running, and
 * creates the windows. The event loop then runs the setup hook and lasts until the last window is
 * destroyed. GTK signals come back through static handlers, which turn them into window events for
 * the registered handlers. Commands from the pages go through each window's bridge to the invoke
 * handler or the plug-in invoker.
 */
#include "desktop/gtk_framework.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <filesystem>

#include "process/application_folders.h"
#include "config/build_flavor.h"
#include "desktop/deep_links.h"
#include "desktop/plugin_commands.h"
#include "desktop/tray_icon.h"
#include "desktop/desktop_internal.h"
#include "process/command_call_text.h"
#include "process/logging.h"
#include "process/page_painting.h"
#include "process/single_instance.h"

namespace tessaron::desktop {

namespace {

// The window and view pointers become null when GTK destroys the window, but the entry itself
// stays in the framework's list. A caller that finds an entry must still check the pointer before
// using it.
struct AppWindow {
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  BridgeTarget bridge;
};

class GtkFramework;

// What a signal handler gets as its user data. Both pointers are borrowed; the window's stays
// valid after the GTK window is gone because entries are not removed from the list.
struct HandlerData {
  GtkFramework* framework;
  AppWindow* window;
};

class GtkFramework final : public Framework, public PluginHost {
 public:
  explicit GtkFramework(LaunchOptions options) : options_(options) {
    // The lambda keeps this object's address, and the bridges keep the address of the invoker, so
    // the framework must stay where it was constructed.
    plugins_invoker_ = [this](PluginCall&& call) { return run_plugin_command(*this, std::move(call)); };
  }

  // What the plug-ins see of the framework.
  const ApplicationContext& context() const override { return *context_; }

  GtkWindow* gtk_window(const std::string& label) override {
    AppWindow* w = find(label);
    return w && w->window ? GTK_WINDOW(w->window) : nullptr;
  }

  const std::vector<std::string>& start_links() const override { return start_links_; }

  // Calls the listeners directly, on the caller's thread and in the order they subscribed.
  void report_picked_path(const std::string& path) override {
    for (auto& listener : fs_scope_listeners_) listener(FsScopeEvent{true, path});
  }

  // Replaces the process image with the same executable and the arguments of this launch,
  // including --automation and links if they were given. A successful execv does not return, so
  // the lines after it run only on failure.
  [[noreturn]] void restart_process() override {
    std::vector<char*> argv{const_cast<char*>(options_.executable.c_str())};
    for (std::string& a : options_.arguments) argv.push_back(a.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    ::execv(options_.executable.c_str(), argv.data());
    log_error("app_lib::desktop", "Restart failed: the executable could not be started again");
    std::exit(1);
  }

  ManagedState& managed_state() override { return managed_; }

  void register_plugin(const std::string& name) override {
    for (std::string& existing : plugins_) {
      if (existing == name) return;  // a second registration replaces the first
    }
    plugins_.push_back(name);
  }

  void set_setup_hook(std::function<Status<std::string>()> hook) override { setup_hook_ = std::move(hook); }

  void add_window_event_handler(std::function<void(const std::string&, WindowEvent&)> handler) override {
    window_handlers_.push_back(std::move(handler));
  }

  void set_invoke_handler(std::function<bool(CommandCall&&)> handler) override { invoke_ = std::move(handler); }

  // The order matters: the link schemes are read from the context, the instance check comes before
  // any window so that a second launch shows none, and the app scheme is registered before a
  // window loads a page from it. May end the process instead of returning.
  Status<std::string> build(std::unique_ptr<ApplicationContext> context) override {
    context_ = std::move(context);
    if (!gtk_init_check(nullptr, nullptr)) return fail(std::string("failed to initialize GTK: cannot open display"));

    // A second launch hands its links to the running instance and ends.
    std::vector<char*> argv{const_cast<char*>("tessaron")};
    for (std::string& a : options_.arguments) argv.push_back(a.data());
    // The array begins with a placeholder name because links_in_arguments skips its first element,
    // while the stored arguments already leave the program's name out.
    start_links_ = links_in_arguments(static_cast<int>(argv.size()), argv.data(), deep_link_schemes());
    // Without a data folder there is no instance check, and the launch goes on by itself.
    if (Result<std::string, std::string> data = application_data_folder(); data) {
      instance_ = std::make_unique<SingleInstance>(
          data.value(), [this](std::vector<std::string> links) { on_links_from_another_launch(links); });
      // A launch whose links were handed over ends with 0, and one that got no answer ends with 1.
      // The other two roles go on to open the windows.
      switch (instance_->hand_over_or_listen(start_links_)) {
        case SingleInstance::Role::handed_over: std::exit(0);
        case SingleInstance::Role::unanswered: std::exit(1);
        case SingleInstance::Role::instance:
        case SingleInstance::Role::alone: break;
      }
    }

    // Without a GPU, Skia paints the layers by the processor in its worker threads rather than through
    // software OpenGL on the page's thread (process/page_painting.h); a value the user set is kept.
    on_gpu_ = paint_on_gpu(kRenderNodeFolder, std::getenv("LIBGL_ALWAYS_SOFTWARE"));
    // Set before the web context exists, because the processes WebKit starts for the pages inherit
    // this environment. The FALSE leaves an existing value alone.
    if (!on_gpu_) g_setenv(kCpuPaintingVariable, "1", FALSE);
    web_context_ = webkit_web_context_new();
    register_app_scheme(web_context_, *context_);
    connect_page_downloads(web_context_);
    // A release build ignores the option here and again when the view is made, so both conditions
    // must stay the same.
    if (options_.automation && !build::kRelease) {
      webkit_web_context_set_automation_allowed(web_context_, TRUE);
      g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
    }
    for (const WindowConfig& config : context_->windows) create_window(config);
    return ok_unit();
  }

  // The setup hook is queued as an idle task, so it runs inside the loop, once, after build has
  // created the windows. Its result is dropped, and a failure does not stop the loop. gtk_main
  // returns when on_destroy finds no window left, and the process then exits with 0.
  [[noreturn]] void run_event_loop() override {
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* framework = static_cast<GtkFramework*>(self);
          if (framework->setup_hook_) (void)framework->setup_hook_();
          return G_SOURCE_REMOVE;
        },
        this);
    gtk_main();
    std::exit(0);
  }

  // May be called from any thread: GLib runs the callback at once when the caller owns the main
  // context and otherwise queues it for the main loop. The event and payload are copied into
  // Pending, so the caller's references need not outlive the call.
  void emit(const std::string& event, const Json& payload) override {
    struct Pending {
      GtkFramework* framework;
      std::string event;
      Json payload;
    };
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          // Takes ownership of the allocation made for this call, so it is freed even when no
          // window has a view left.
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          for (auto& window : pending->framework->windows_) {
            if (window->view) dispatch_page_event(window->view, pending->event, pending->payload);
          }
          return G_SOURCE_REMOVE;
        },
        new Pending{this, event, payload});
  }

  bool has_window(const std::string& label) override { return find(label) != nullptr && find(label)->window; }

  // No value means that the window is unknown or already destroyed, which differs from false for a
  // hidden one.
  std::optional<bool> is_visible(const std::string& label) override {
    AppWindow* w = find(label);
    if (w == nullptr || w->window == nullptr) return std::nullopt;
    return gtk_widget_get_visible(w->window) == TRUE;
  }

  std::optional<bool> is_minimized(const std::string& label) override {
    AppWindow* w = find(label);
    if (w == nullptr || w->window == nullptr) return std::nullopt;
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    // A window that has not been realized has no GdkWindow yet, so it cannot be minimized.
    if (gdk == nullptr) return false;
    return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }

  void unminimize(const std::string& label) override {
    if (AppWindow* w = find(label); w && w->window) gtk_window_deiconify(GTK_WINDOW(w->window));
  }

  void minimize(const std::string& label) override {
    if (AppWindow* w = find(label); w && w->window) gtk_window_iconify(GTK_WINDOW(w->window));
  }

  void focus(const std::string& label) override {
    if (AppWindow* w = find(label); w && w->window) gtk_window_present(GTK_WINDOW(w->window));
  }

  Status<std::string> create_tray(TraySettings settings) override {
    // Without a data folder (HOME unset) the icon image goes to a private folder of this run, never to
    // a fixed name in a shared folder.
    Result<std::string, std::string> folder = private_application_data_folder();
    if (!folder) folder = private_run_folder();
    // When neither folder can be had, the tray is still attempted, with an empty folder path.
    Result<TrayIcon*, std::string> tray = TrayIcon::create(std::move(settings), *context_->default_window_icon,
                                                           folder ? folder.value() : std::string());
    if (!tray) return fail(tray.error());
    tray_ = tray.value();
    return ok_unit();
  }

  bool tray_visible() override { return tray_ != nullptr && tray_->visible(); }

  // The registration runs on a thread of its own once the main window's page has loaded: it writes the desktop
  // entry and runs xdg-mime, a shell script of a few hundred milliseconds, which on the main thread would hold up
  // the page's requests to the app scheme. A failure is logged, as the setup ignores it.
  Status<std::string> register_deep_link_schemes() override {
    schemes_to_register_ = true;
    // Registration needs both this request and the loaded page, in either order. If the page came
    // first it starts here; otherwise on_load_changed starts it.
    if (main_page_loaded_) start_scheme_registration();
    return ok_unit();
  }

  void subscribe_fs_scope(std::function<void(const FsScopeEvent&)> listener) override {
    fs_scope_listeners_.push_back(std::move(listener));
  }

  Status<std::string> add_plugin(const std::string& name) override {
    // The log plug-in is served by the host's own file log under the data folder and is not added
    // to the plug-in list; it fails when there is no data folder.
    if (name == "log") {
      Result<std::string, std::string> folder = application_data_folder();
      if (!folder) return fail(folder.error());
      return start_file_log((std::filesystem::path(folder.value()) / "logs").string());
    }
    register_plugin(name);
    return ok_unit();
  }

  // Ends the process at once. The runtime's worker threads may still be inside a command, so the static
  // destructors that std::exit would run could pull objects from under them; every log line is already
  // flushed, committed database work is on disk, and the next launch clears the instance socket.
  [[noreturn]] void exit_process(int code) override {
    // _exit does not flush the C streams, so their buffered output is written out first.
    std::fflush(nullptr);
    ::_exit(code);
  }

  void hide_window(const std::string& label) override {
    if (AppWindow* w = find(label); w && w->window) gtk_widget_hide(w->window);
  }

  void show_window(const std::string& label) override {
    if (AppWindow* w = find(label); w && w->window) {
      gtk_widget_show(w->window);
      gtk_window_present(GTK_WINDOW(w->window));
    }
  }

 private:
  // Reads deepLink.desktop.schemes from the plug-in settings. Missing settings give an empty list,
  // and entries that are not strings are skipped: ["a", 7] yields only "a".
  std::vector<std::string> deep_link_schemes() const {
    std::vector<std::string> schemes;
    const Json& settings = context_->plugin_settings;
    if (settings.contains("deepLink") && settings["deepLink"].contains("desktop")) {
      for (const Json& scheme : settings["deepLink"]["desktop"].value("schemes", Json::array())) {
        if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
      }
    }
    return schemes;
  }

  // Brings the main window forward even when no link came along, so launching the application
  // again shows the running one. The links come from another process and are therefore checked
  // against this instance's schemes before the page gets them as one JSON array.
  void on_links_from_another_launch(const std::vector<std::string>& links) {
    std::vector<std::string> accepted;
    for (const std::string& link : links) {
      if (is_deep_link(link, deep_link_schemes())) accepted.push_back(link);
    }
    show_window("main");
    focus("main");
    if (accepted.empty()) return;
    Json payload = Json::array();
    for (const std::string& link : accepted) payload.push_back(link);
    emit(kDeepLinkEvent, payload);
  }

  void start_scheme_registration() {
    // Cleared before the thread starts, so one request leads to one registration.
    schemes_to_register_ = false;
    // The thread gets its own copies of the schemes and the path and no pointer to the framework,
    // so it shares no state with the main thread.
    start_detached_thread([schemes = deep_link_schemes(), executable = options_.executable] {
      if (Status<std::string> registered = register_url_schemes(schemes, executable); !registered) {
        log_warn("app_lib::desktop", "The deep-link schemes are not registered: " + registered.error());
      }
    });
  }

  // Returns the first entry with the label, or null. An entry whose window was destroyed is still
  // found, which is why the callers also check its window pointer.
  AppWindow* find(const std::string& label) {
    for (auto& w : windows_) {
      if (w->config.label == label) return w.get();
    }
    return nullptr;
  }

  // The entry is allocated on the heap before anything refers to it: the bridge and the signal
  // handlers keep its address, which stays the same when the entry moves into the list and when
  // the list grows.
  void create_window(const WindowConfig& config) {
    auto window = std::make_unique<AppWindow>();
    window->config = config;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The view is built by property because the web context and the automation flag can be set
    // only at construction.
    window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                "user-content-manager", content, "is-controlled-by-automation",
                                                options_.automation && !build::kRelease, nullptr));
    // The view holds its own reference to the content manager, so the pointer is still good for
    // the calls below.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(window->view);
    webkit_settings_set_enable_developer_extras(settings, build::kRelease ? FALSE : TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a GPU the compositor would put the page's layers together every frame through software OpenGL
    // (a rasteriser thread per core, each frame waiting for the slowest), which under load cost streamed
    // answers most of their frames; the page painted into one buffer by the processor keeps them.
    if (!on_gpu_) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    // Only the main window's top frame may call the host.
    const std::string token = config.label == "main" ? bridge_token_ : std::string();
    // The bridge points at the framework's members instead of copying them, so an invoke handler
    // set after the window was made still takes effect. The grants belong to the context, which
    // must not be replaced while windows exist.
    window->bridge =
        BridgeTarget{config.label, token, window->view, &managed_, &invoke_, &context_->grants, &plugins_invoker_};
    connect_command_bridge(content, &window->bridge);
    hand_service_origins(content, context_->page_service_origins);
    connect_navigation_guard(window->view, context_.get());
    connect_window_drag(content, window->view);

    window->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtk_window = GTK_WINDOW(window->window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_decorated(gtk_window, config.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(gtk_window, config.resizable ? TRUE : FALSE);
    if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (context_->default_window_icon != nullptr) {
      // The pixbuf borrows the pixels without copying them, so the context's icon must live as
      // long as the windows that use it. A row is kIconSize * 4 bytes, one each for red, green,
      // blue and alpha.
      GdkPixbuf* icon = gdk_pixbuf_new_from_data(context_->default_window_icon->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 kIconSize, kIconSize, kIconSize * 4, nullptr, nullptr);
      gtk_window_set_icon(gtk_window, icon);
      g_object_unref(icon);
    }
    gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));

    // The signals are connected before the load starts, so the end of the first load is not
    // missed.
    auto* data = new HandlerData{this, window.get()};
    g_signal_connect(window->window, "delete-event", G_CALLBACK(on_delete), data);
    g_signal_connect(window->window, "destroy", G_CALLBACK(on_destroy), data);
    g_signal_connect(window->view, "close", G_CALLBACK(on_view_close), data);
    g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), data);

    std::string start = std::string(kAppOrigin) + (config.url.empty() ? "/" : config.url);
    if (build::kDevelopment) start = context_->development.dev_url;
    webkit_web_view_load_uri(window->view, start.c_str());
    if (config.visible) gtk_widget_show_all(window->window);
    if (config.focus) gtk_window_present(gtk_window);
    windows_.push_back(std::move(window));
  }

  // Runs the handlers in the order they were added, all on the same event object, so a later one
  // sees what an earlier one changed.
  void fire(AppWindow* window, WindowEvent& event) {
    for (auto& handler : window_handlers_) handler(window->config.label, event);
  }

  // Asks the handlers whether the window may close. The event carries a pointer to a local flag,
  // which is valid only during this call. TRUE stops GTK from destroying the window; FALSE lets it
  // go on to on_destroy.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer raw) {
    auto* data = static_cast<HandlerData*>(raw);
    bool prevent = false;
    WindowEvent event{WindowEventKind::CloseRequested, &prevent};
    data->framework->fire(data->window, event);
    return prevent ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer raw) {
    auto* data = static_cast<HandlerData*>(raw);
    WindowEvent event{WindowEventKind::Destroyed, nullptr};
    // The handlers run before the pointers are cleared, so has_window is still true for this
    // window while they work.
    data->framework->fire(data->window, event);
    data->window->view = nullptr;
    data->window->window = nullptr;
    bool any_left = false;
    // A hidden window still counts, since only destruction clears its pointer. With two windows,
    // destroying one keeps the loop running and destroying the second ends it.
    for (auto& w : data->framework->windows_) any_left = any_left || w->window != nullptr;
    if (!any_left) gtk_main_quit();
  }

  // Answers the page closing itself. Destroying the window directly emits no delete-event, so the
  // handlers get Destroyed without a CloseRequested before it and cannot prevent it.
  static void on_view_close(WebKitWebView*, gpointer raw) {
    auto* data = static_cast<HandlerData*>(raw);
    if (data->window->window) gtk_widget_destroy(data->window->window);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer raw) {
    // WebKit also reports this state after a load that failed, so it means the load is over, not
    // that the page arrived.
    if (event == WEBKIT_LOAD_FINISHED) {
      const char* uri = webkit_web_view_get_uri(view);
      log_info("app_lib::desktop", std::string("Page loaded: ") + (uri ? uri : ""));
      auto* data = static_cast<HandlerData*>(raw);
      GtkFramework* self = data->framework;
      // Only the first finished load of the main window counts; later reloads do not register the
      // schemes again.
      if (data->window->config.label == "main" && !self->main_page_loaded_) {
        self->main_page_loaded_ = true;
        if (self->schemes_to_register_) self->start_scheme_registration();
      }
    }
  }

  // Hands the automation session the existing main view instead of opening a new one, so WebDriver
  // drives the application's real page. Returns null once that window is destroyed.
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer raw) {
    auto* self = static_cast<GtkFramework*>(raw);
    for (auto& window : self->windows_) {
      if (window->view && window->config.label == "main") return window->view;
    }
    return nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer raw) {
    auto* self = static_cast<GtkFramework*>(raw);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->context_->identity.product_name.c_str());
    const SemanticVersion& v = self->context_->package.version;
    webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                        static_cast<guint64>(v.patch));
    webkit_automation_session_set_application_info(session, info);
    // The session keeps its own reference to the information, so this one is given back.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
  }

  LaunchOptions options_;
  ManagedState managed_;
  std::vector<std::string> plugins_;
  std::function<Status<std::string>()> setup_hook_;
  std::vector<std::function<void(const std::string&, WindowEvent&)>> window_handlers_;
  std::function<bool(CommandCall&&)> invoke_;
  PluginInvoker plugins_invoker_;
  const std::string bridge_token_ = new_bridge_token();  // one per launch
  // Null until build takes it over, so context(), the scheme list and the creation of windows all
  // depend on build having been called.
  std::unique_ptr<ApplicationContext> context_;
  WebKitWebContext* web_context_ = nullptr;
  bool on_gpu_ = true;  // whether the windows paint on a GPU (set before the first window is made)
  std::vector<std::unique_ptr<AppWindow>> windows_;
  // Filled once in build from this launch's arguments; links of later launches arrive as events
  // instead.
  std::vector<std::string> start_links_;
  std::unique_ptr<SingleInstance> instance_;  // kept for the life of the process: the lock and the socket
  TrayIcon* tray_ = nullptr;
  // Whether the main window's page has loaded once, and whether the deep-link schemes wait for that.
  bool main_page_loaded_ = false;
  bool schemes_to_register_ = false;
  std::vector<std::function<void(const FsScopeEvent&)>> fs_scope_listeners_;
};

}  // namespace

LaunchOptions parse_launch_options(int argc, char** argv) {
  LaunchOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
    // --automation is kept in the list too, so restart_process passes it on.
    options.arguments.emplace_back(argv[i]);
  }
  std::error_code error;
  // The link under /proc names the running file whatever the working directory is or however the
  // program was called; argv[0] serves only when it cannot be read.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  options.executable = error ? std::string(argc > 0 ? argv[0] : "tessaron") : self.string();
  return options;
}

std::unique_ptr<Framework> make_gtk_framework(const LaunchOptions& options) {
  return std::make_unique<GtkFramework>(options);
}

}  // namespace tessaron::desktop
