// A web storage kept in a map: what the page that writes sees of the web view's local storage, without jsdom's
// storage events (jsdom queues one for every write, holding the old and the new value until the event loop
// turns; the web view fires none in the page that wrote).
export function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}
