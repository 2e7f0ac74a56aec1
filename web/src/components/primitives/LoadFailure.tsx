// A list that could not be read: the reason and a way to read it again, shown in place of the list's empty
// text, so that a failed read never looks like a matter without records.
import { Button } from "./Button";
import "./load-failure.css";

export function LoadFailure({ what, reason, retry }: { what: string; reason: string; retry: () => void }) {
  return (
    <div className="load-failure" role="alert">
      <p>
        {what} could not be loaded: {reason}
      </p>
      <Button size="sm" onClick={retry}>
        Try Again
      </Button>
    </div>
  );
}
