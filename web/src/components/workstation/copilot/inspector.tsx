// One inspector model per key: a view publishes its model and the copilot pane reads the current view's.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";

interface InspectorRegistry {
  publish(key: string, model: unknown): void;
  read(key: string): unknown;
}

const InspectorViewModelContext = createContext<InspectorRegistry | null>(null);

export function InspectorViewModelProvider({ children }: { children?: ReactNode }) {
  const [models, setModels] = useState<Record<string, unknown>>({});
  const publish = useCallback((key: string, model: unknown) => {
    setModels((before) => {
      if (model === undefined || model === null) {
        if (!(key in before)) return before;
        const { [key]: _gone, ...rest } = before;
        return rest;
      }
      return before[key] === model ? before : { ...before, [key]: model };
    });
  }, []);
  const value = useMemo<InspectorRegistry>(() => ({ publish, read: (key) => models[key] ?? null }), [publish, models]);
  return <InspectorViewModelContext.Provider value={value}>{children}</InspectorViewModelContext.Provider>;
}

export function useInspectorRegistry(): InspectorRegistry {
  const value = useContext(InspectorViewModelContext);
  if (!value) throw new Error("useInspectorRegistry must be used within an <InspectorViewModelProvider>");
  return value;
}

/** Publishes the model under the key while the caller is mounted. */
export function usePublishInspectorModel(key: string, model: unknown) {
  const { publish } = useInspectorRegistry();
  useEffect(() => {
    publish(key, model);
    return () => publish(key, null);
  }, [key, model, publish]);
}
