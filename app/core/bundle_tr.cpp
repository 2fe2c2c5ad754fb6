// The Turkish texts of the interface, by key, sorted by key (the build checks the order).
#include "app/core/i18n.hpp"

namespace app::i18n {

namespace {
// Sorted by byte order like the other bundles. Placeholders keep the English names but may move
// within the sentence, as in overlay.in_channel, which puts the channel first. Keys absent here
// fall back to the English text through translate_in.
constexpr Entry turkish[] = {
    {"call.leave", "Aramadan ayrıl"},
    {"desktop.keybind_conflict", "{{ keys }} zaten başka bir uygulama tarafından kullanılıyor — farklı bir tuş seç."},
    {"desktop.update_confirm.ok", "Yeniden başlat ve güncelle"},
    {"desktop.update_confirm.text", "Brivel güncellemek için yeniden başlar, bu da aramanı sonlandırır."},
    {"desktop.update_confirm.title", "Şimdi güncellensin mi?"},
    {"desktop.update_failed", "Güncelleme yüklenemedi. Brivel daha sonra yeniden deneyecek."},
    {"notify.files_one", "Bir dosya gönderdi"},
    {"notify.files_other", "{{ count }} dosya gönderdi"},
    {"overlay.deafen", "Sağırlaştır"},
    {"overlay.dm", "Doğrudan mesaj"},
    {"overlay.in_channel", "{{ channel }} kanalında"},
    {"overlay.mute", "Sesi kapat"},
    {"overlay.muted", "Sesi kapalı"},
    {"overlay.open", "Brivel'de aç"},
    {"overlay.undeafen", "Sağırlaştırmayı kaldır"},
    {"overlay.unlocked", "Katmanın kilidi açık · taşımak için sürükle · geri dönmek için {{ key }} veya Esc"},
    {"overlay.unmute", "Sesi aç"},
    {"presets.none_other", "Başka hiçbir ön ayarın tüm cihazları bağlı değil."},
    {"presets.save_another", "Aralarında geçiş yapmak için bir ön ayar daha kaydet."},
    {"settings.appearance.app_icon", "Uygulama simgesi"},
    {"settings.appearance.zoom", "Yakınlaştırma düzeyi"},
    {"settings.icon.candy", "Şeker"},
    {"settings.icon.classic", "Klasik"},
    {"settings.icon.crimson", "Kızıl"},
    {"settings.icon.forest", "Orman"},
    {"settings.icon.gold", "Altın"},
    {"settings.icon.inverted", "Ters"},
    {"settings.icon.midnight", "Gece yarısı"},
    {"settings.icon.mint", "Nane"},
    {"settings.icon.ocean", "Okyanus"},
    {"settings.icon.snow", "Kar"},
    {"settings.icon.sunset", "Gün batımı"},
    {"settings.notif.test", "Test bildirimi gönder"},
    {"settings.notif.test_body", "Bir bildirim böyle görünür."},
    {"settings.overlay.unavailable", "Katman Wayland'de kullanılamıyor. Linux, uygulamaların oyunların üzerinde pencere tutmasına yalnızca X11'de izin veriyor."},
    {"settings.system.autostart", "Bilgisayar açıldığında Brivel'i aç"},
    {"settings.system.minimized", "Küçültülmüş başlat"},
    {"settings.system.minimized_hint", "Sistem tepsisinde, yolundan çekilmiş olarak başla."},
    {"settings.system.startup_failed", "Başlangıç ayarı değiştirilemedi."},
    {"settings.system.tray", "Sistem tepsisine küçült"},
    {"settings.system.tray_hint", "Pencereyi kapatmak Brivel'i tepside çalışır durumda tutar, böylece aramalar ve bildirimler devam eder."},
    {"shell.cancel", "İptal"},
    {"shell.close", "Kapat"},
    {"shell.download", "İndir"},
    {"shell.later", "Sonra"},
    {"shell.maximise", "Büyüt"},
    {"shell.minimise", "Küçült"},
    {"shell.update", "Güncelle"},
    {"shell.update_out", "Brivel {{ version }} çıktı."},
    {"shell.update_tip", "{{ version }} sürümüne güncellemek için Brivel'i yeniden başlat"},
    {"tray.open", "Brivel'i aç"},
    {"tray.quit", "Brivel'den çık"},
    {"tray.unread_one", "Brivel — 1 okunmamış bahsetme"},
    {"tray.unread_other", "Brivel — {{ count }} okunmamış bahsetme"},
    {"users.unknown", "Bilinmeyen kullanıcı"},
};
// A compile-time check with strict less-than between neighbours, so a misplaced or repeated key
// fails the build rather than breaking the binary search in lookup.
static_assert(sorted_by_key(turkish), "keep the Turkish bundle sorted by key, each key once");
}  // namespace

// The returned span refers to the constant array in static storage and stays valid for the whole
// run.
Bundle turkish_bundle() { return turkish; }

}  // namespace app::i18n
