// Events that the host sends to the page arrive as one window event, "tessaron-host-event", whose
// detail names the event and carries its payload.

export interface HostEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

export const HOST_EVENT = "tessaron-host-event";

export function listen<T>(event: string, handler: (e: HostEvent<T>) => void): Promise<UnlistenFn> {
  const onEvent = (raw: Event) => {
    const detail = (raw as CustomEvent<HostEvent<T>>).detail;
    if (detail && detail.event === event) handler(detail);
  };
  window.addEventListener(HOST_EVENT, onEvent);
  return Promise.resolve(() => window.removeEventListener(HOST_EVENT, onEvent));
}
