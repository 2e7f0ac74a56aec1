// A web address in a copilot message: its text, then the host it leads to; the whole address shows on hover and
// on focus. It opens in the user's browser through the shell, never in the window.
import type { MouseEvent } from "react";
import { openExternalUrl } from "../../../lib/desktop-bridge";

export function MessageLink({ label, href, host }: { label: string; href: string; host: string }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void openExternalUrl(href);
  };
  return (
    <a className="cp-link" href={href} title={href} aria-label={`${label} (${host})`} onClick={open} onAuxClick={(event) => event.preventDefault()}>
      {label}
      <span className="cp-link-host" aria-hidden="true">
        {host}
      </span>
      <span className="cp-link-address" aria-hidden="true">
        {href}
      </span>
    </a>
  );
}
